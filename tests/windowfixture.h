#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "camwin.h"
#include "hostwindow.h"
#include "ui_camcom_gui.h"
#include "waitlimit.h"

// Builds a control window in a fresh temporary working directory with its own confs/,
// and goes back to the previous working directory afterwards.
class WindowFixture {
public:
    // tables: whether confs/ gets the two table files (written from the given texts).
    explicit WindowFixture(bool tables = true,
                           const QByteArray& objectives = "magnification,name\n10,Plan 10x\n",
                           const QByteArray& telescopes = "focal,name\n400,Refractor\n")
        : oldcwd(QDir::currentPath()) {
        QDir(dir.path()).mkpath("confs");
        if (tables) {
            write("confs/objectives.csv", objectives);
            write("confs/telescopes.csv", telescopes);
        }
        QDir::setCurrent(dir.path());
    }
    ~WindowFixture() {
        win.reset();
        QDir::setCurrent(oldcwd);
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    camwin& make() {
        win = std::make_unique<camwin>(0, &host);
        // Status texts stay until a test asks otherwise: on a loaded machine a text could
        // otherwise vanish between its arrival and the check. The start-up texts are still
        // queued here, so they take this lifetime too.
        if (statuslifetime) win->statuslifetime = *statuslifetime;
        return *win;
    }
    // Builds the window and waits for its start-up scan to end: the scan's end empties the
    // status line, so a test that waits for a status text of its own must not race it.
    camwin& makeScanned() {
        camwin& w = make();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_comrefresh->isEnabled(), waitlimit); }();
        return w;
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    void write(const QString& relative, const QByteArray& bytes) const {
        QFile f(dir.filePath(relative));
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(relative));
        f.write(bytes);
    }

    QTemporaryDir dir;
    QString oldcwd;
    Fakeparentwin host;
    std::optional<int> statuslifetime = 600000;  // none: the program's own
    std::unique_ptr<camwin> win;
};
