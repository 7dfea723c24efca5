#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include "waitlimit.h"

// A virtual X display of the test's own, for starting the real program with a real window.
class XvfbDisplay {
public:
    // Starts the server; -displayfd picks a free display and tells its number. Call from
    // initTestCase and check QTest::currentTestFailed() after it.
    void start() {
        const QString path = QStandardPaths::findExecutable("Xvfb");
        QVERIFY2(!path.isEmpty(), "Xvfb is missing: run scripts/setup.sh");
        server.start(path, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), waitlimit);
        name = ":" + QString::fromLatin1(server.readLine()).trimmed();
    }
    ~XvfbDisplay() {
        server.terminate();
        server.waitForFinished(5000);
    }

    QString name;  // the DISPLAY value, such as ":1"

private:
    QProcess server;
};
