// The real program with --simulate on a virtual X display of its own: --help and --version
// without a display, and the exit button in each camera state, which must end the program
// with "code finished" and status 0.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "waitlimit.h"
#include "xvfbdisplay.h"

namespace {

// Screen positions on the control window, which opens at (100, 10).
const QStringList connectButton{"470", "87"};
const QStringList exitButton{"520", "40"};
const QStringList miniButton{"470", "40"};
const QStringList screenModeButton{"494", "40"};
const QStringList freezeButton{"325", "340"};

}  // namespace

class TestCameraExecutable : public QObject {
    Q_OBJECT

private:
    XvfbDisplay xvfb;
    QString display;

    QString xdotool(const QStringList& args, int ms = waitlimit) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
            return QString();
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    // Clicks the control window at the given place. The live view may lie over it where no
    // window manager keeps the control window on top: it is raised until it is the window
    // under the pointer, so that the click cannot land on the live view instead.
    void click(const QStringList& at) {
        const QString control =
            xdotool({"search", "--name", "Orvantis - Quellarn"}).split('\n').first();
        QVERIFY2(!control.isEmpty(), "the control window is gone");
        xdotool(QStringList{"mousemove"} + at);
        const bool onTop = QTest::qWaitFor(
            [&] {
                xdotool({"windowraise", control});
                return xdotool({"getmouselocation", "--shell"})
                    .contains(QStringLiteral("WINDOW=") + control);
            },
            waitlimit);
        QVERIFY2(onTop, "the control window stays under another");
        xdotool({"click", "1"});
    }

    bool liveViewShown() {
        return !xdotool({"search", "--onlyvisible", "--name", "^live-view$"}).isEmpty();
    }

    // The live view's size on the screen, empty without one.
    QString liveViewSize() {
        const QString view =
            xdotool({"search", "--onlyvisible", "--name", "^live-view$"}).split('\n').first();
        if (view.isEmpty()) return {};
        const QString shape = xdotool({"getwindowgeometry", "--shell", view});
        QString width, height;
        for (const QString& line : shape.split('\n')) {
            if (line.startsWith("WIDTH=")) width = line.mid(6);
            if (line.startsWith("HEIGHT=")) height = line.mid(7);
        }
        return width + "x" + height;
    }

    static void copyConfs(const QTemporaryDir& work) {
        QDir().mkpath(work.filePath("confs"));
        for (const QString& name : QDir(ORVANTIS_CONFS).entryList(QDir::Files)) {
            QFile::copy(QDir(ORVANTIS_CONFS).filePath(name), work.filePath("confs/" + name));
        }
    }

private slots:
    void initTestCase() {
        xvfb.start();
        display = xvfb.name;
    }

    void helpAndVersionAnswerWithoutADisplay() {
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
            QProcess p;
            auto env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("QT_QPA_PLATFORM");
            p.setProcessEnvironment(env);
            p.start(ORVANTIS_EXE, {option});
            QVERIFY(p.waitForFinished(waitlimit));
            QCOMPARE(p.exitCode(), 0);
            const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
            QVERIFY2(out.contains(option == "--help" ? "--simulate" : "orvantis"), qPrintable(out));
            if (option == "--help") {
                QVERIFY2(out.contains("--camera-mode <WxH@FPS>") &&
                             out.contains("--video-format <avi|ser>"),
                         qPrintable(out));
            }
        }
    }

    // A value the program cannot use ends the start at once, before any window, with a word
    // on what was expected.
    void badOptionValuesEndTheStartWithAClearMessage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        const QString mode = "expected WIDTHxHEIGHT@FPS";
        QTest::newRow("no rate") << QStringList{"--camera-mode", "1920x1080"} << mode;
        QTest::newRow("no height") << QStringList{"--camera-mode", "1920x@60"} << mode;
        QTest::newRow("zero width") << QStringList{"--camera-mode", "0x480@30"} << mode;
        QTest::newRow("negative rate") << QStringList{"--camera-mode", "640x480@-5"} << mode;
        QTest::newRow("words") << QStringList{"--camera-mode=fast"} << mode;
        QTest::newRow("unknown format")
            << QStringList{"--video-format", "mp4"} << "expected avi or ser";
        QTest::newRow("empty format") << QStringList{"--video-format="} << "expected avi or ser";
    }
    void badOptionValuesEndTheStartWithAClearMessage() {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(ORVANTIS_EXE, QStringList{"--simulate"} + args);
        QVERIFY(p.waitForFinished(waitlimit));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(expected) && err.contains(args.first().section('=', 0, 0)),
                 qPrintable(err));
        // No window was made: the program never got as far as its end.
        QVERIFY(!p.readAllStandardOutput().contains("code finished"));
    }

    void exitButtonEndsTheProgramInEveryCameraState_data() {
        QTest::addColumn<QString>("state");
        for (const char* state :
             {"scanning", "connecting", "running", "frozen", "minimised", "windowed"}) {
            QTest::newRow(state) << QString(state);
        }
    }

    void exitButtonEndsTheProgramInEveryCameraState() {
        QFETCH(QString, state);
        QTemporaryDir work;
        copyConfs(work);
        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(work.path());
        program.start(ORVANTIS_EXE, {"--simulate"});
        QVERIFY(program.waitForStarted());
        QVERIFY2(!xdotool({"search", "--sync", "--name", "Orvantis - Quellarn"}).isEmpty(),
                 "the control window did not appear");

        if (state == "connecting") click(connectButton);
        if (state != "scanning" && state != "connecting") {
            // The button takes the click once the first scan has ended.
            for (int tries = 0; tries < 5; ++tries) {
                click(connectButton);
                if (QTest::qWaitFor([&] { return liveViewShown(); }, 12000)) break;
            }
            QVERIFY2(liveViewShown(), "the live view did not appear");
            if (state == "frozen") click(freezeButton);
            if (state == "windowed") {
                // The loop builds the view anew, at the camera's size at the screen's corner;
                // the exit is clicked once it stands.
                click(screenModeButton);
                QTRY_COMPARE_WITH_TIMEOUT(liveViewSize(), QString("3840x2160"), waitlimit);
            }
            if (state == "minimised") {
                click(miniButton);
                QTRY_VERIFY_WITH_TIMEOUT(!liveViewShown(), waitlimit);
            }
        }

        click(exitButton);
        QVERIFY2(program.waitForFinished(waitlimit), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        QCOMPARE(out.trimmed().split(QRegularExpression("\\s*\\n\\s*")).last(),
                 QString("code finished"));
    }
};

QTEST_GUILESS_MAIN(TestCameraExecutable)
#include "tst_camwin_camera_exe.moc"
