/*
 * Runs the built program from start to exit in a temporary directory and judges it from outside:
 * by its window's place and size, the directory it creates, its exit status and its last line of
 * output. initTestCase, which Qt Test calls first, starts the display whose name both the program
 * and the xdotool calls then receive.
 */
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "waitlimit.h"
#include "xvfbdisplay.h"

// Starts the real program on a virtual X display of its own, finds its window, and closes it
// through the exit button as a user would.
class TestExecutable : public QObject {
    Q_OBJECT

private:
    XvfbDisplay xvfb;
    QString display;

    // Returns an empty string if the tool cannot start or exceeds waitlimit; its exit code is not
    // looked at, so callers judge the text alone.
    static QString run(const QString& program, const QStringList& args, const QString& disp) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", disp);
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(waitlimit)) return QString();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

private slots:
    void initTestCase() {
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(),
                 "xdotool is missing: run scripts/setup.sh");
        xvfb.start();
        display = xvfb.name;
    }

    void exitButtonEndsTheProgramWithCodeFinished() {
        // Declared before the process, so it is destroyed after it and the directory outlives the
        // program.
        QTemporaryDir work;
        QDir().mkpath(work.filePath("confs"));
        for (const QString& name : QDir(ORVANTIS_CONFS).entryList(QDir::Files)) {
            QVERIFY(
                QFile::copy(QDir(ORVANTIS_CONFS).filePath(name), work.filePath("confs/" + name)));
        }

        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        // Selects Qt's X11 plugin even if the surrounding environment names another platform.
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(work.path());
        program.start(ORVANTIS_EXE, {});
        QVERIFY(program.waitForStarted());

        // --sync makes xdotool wait for a matching window, with waitlimit as the bound; of several
        // matches the first is taken.
        const QString id =
            run("xdotool", {"search", "--sync", "--name", "Orvantis - Quellarn"}, display)
                .split('\n')
                .first()
                .trimmed();
        QVERIFY2(!id.isEmpty(), "the control window did not appear");
        const QString geometry = run("xdotool", {"getwindowgeometry", id}, display);
        // The click below uses screen coordinates and relies on this position: 100 + 410 + 10 =
        // 520 and 10 + 20 + 10 = 40, the middle of the button.
        QVERIFY2(geometry.contains("Position: 100,10"), qPrintable(geometry));
        QVERIFY2(geometry.contains("Geometry: 442x360"), qPrintable(geometry));
        QVERIFY(QFileInfo(work.filePath("savedata")).isDir());

        // The exit button sits at (410, 20) in the window, 20 x 20 pixels.
        run("xdotool", {"mousemove", "--sync", "520", "40", "click", "1"}, display);
        const bool ended = program.waitForFinished(waitlimit);
        // The program's own reports (a sanitizer's among them) go with any failure.
        const QByteArray errors = program.readAllStandardError();
        QVERIFY2(ended, ("the program did not end: " + errors).constData());
        // The exit code means something only after a normal exit, so this is checked first.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(program.exitCode() == 0, qPrintable(QString("exit code %1: %2")
                                                         .arg(program.exitCode())
                                                         .arg(QString::fromLocal8Bit(errors))));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        // Without trimming, the final line break would leave an empty last piece.
        QCOMPARE(out.trimmed().split(QRegularExpression("\\s*\\n\\s*")).last(),
                 QString("code finished"));
    }
};

QTEST_GUILESS_MAIN(TestExecutable)
#include "tst_executable.moc"
