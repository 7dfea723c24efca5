// The serial line against the lamp emulator on a pseudo-terminal: the real QSerialPort path,
// with a lamp that talks all the time, answers late or goes away.

#include <QSignalSpy>
#include <QTest>

#include "devices/handoff.h"
#include "devices/lampemulator.h"
#include "devices/lampprotocol.h"
#include "devices/serialline.h"
#include "waitlimit.h"

using devices::LampEmulator;
using devices::SerialLine;

namespace {

// Long enough for a heavily loaded machine; every wait ends as soon as its condition holds.
constexpr int patience = 60000;

QByteArray line(const std::string& text) { return QByteArray::fromStdString(text); }
const QByteArray question = line(lamp::questionline());
const QByteArray reply = line(std::string(lamp::identificationreply));
QByteArray mode(int n) { return line(lamp::modeline(n)); }

// A line that has identified the lamp as the connect attempt does, with its wait between
// question and reply, and holds it, counting the losses it reports.
struct HeldLine {
    explicit HeldLine(LampEmulator& lamp, bool holding = true) {
        ok = line.open(lamp.portName(), lamp::baudrate) && line.write(question);
        QThread::msleep(150);
        ok = ok && line.readline(lamp::replylimit, patience) == reply;
        if (holding) ok = ok && line.hold(gui, [this] { ++losses; });
    }
    devices::Handoff gui;  // lives on the test's thread: losses are counted there
    SerialLine line;
    bool ok = false;
    int losses = 0;
};

}  // namespace

class TestSerialLine : public QObject {
    Q_OBJECT

private slots:
    void everyLineArrivesWhileTheLampChattersWithoutLineEnds_data() {
        QTest::addColumn<bool>("holding");
        QTest::newRow("held") << true;
        // Nothing drops the chatter as it comes: the port's bounded buffer fills up.
        QTest::newRow("not held") << false;
    }
    void everyLineArrivesWhileTheLampChattersWithoutLineEnds() {
        QFETCH(bool, holding);
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        HeldLine held(lamp, holding);
        QVERIFY(held.ok);
        lamp.chatter(LampEmulator::lineRate);
        QTRY_VERIFY_WITH_TIMEOUT(lamp.chattered() > 1000, patience);

        // Mode changes as a user makes them, with the lamp's chatter read in between.
        QList<QByteArray> expected{question};
        for (int i = 0; i < 20; ++i) {
            const int n = i % lamp::modecount;
            held.line.send(mode(n));
            held.line.pause(20);
            expected << mode(n);
        }
        QTRY_COMPARE_WITH_TIMEOUT(lamp.lines(), expected, patience);
        QVERIFY(held.line.isopen());
        QCoreApplication::processEvents();
        QCOMPARE(held.losses, 0);
    }

    void aReplyThatComesLateIsReadAndTheLineStaysUsable() {
        // The reply comes about when the reader starts to wait for it, so the port's own
        // notification and the reader race for it; whoever wins, the port stays open.
        for (int delay = 130; delay <= 170; delay += 2) {
            LampEmulator lamp;
            if (!lamp.running()) QSKIP("no pseudo-terminals here");
            lamp.delayReply(delay);
            HeldLine held(lamp);
            QVERIFY2(held.ok, qPrintable(QString("reply after %1 ms").arg(delay)));
            held.line.send(mode(1));
            QTRY_COMPARE_WITH_TIMEOUT(lamp.lines(), (QList<QByteArray>{question, mode(1)}),
                                      patience);
            QVERIFY2(held.line.isopen(), qPrintable(QString("reply after %1 ms").arg(delay)));
        }
    }

    void whatTheLampPrintsIsDroppedSoTheProgramDoesNotGrow() {
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        HeldLine held(lamp);
        QVERIFY(held.ok);
        // As fast as the terminal takes it: 10 MB pass through the port.
        lamp.chatter(1 << 30);
        QTRY_VERIFY_WITH_TIMEOUT(lamp.chattered() > 10'000'000, patience);
        QVERIFY2(held.line.buffered() <= 4096, qPrintable(QString::number(held.line.buffered())));
        lamp.chatter(0);
        held.line.send(mode(2));
        QTRY_COMPARE_WITH_TIMEOUT(lamp.lines().last(), mode(2), patience);
        QVERIFY(held.line.isopen());
    }

    void aLampThatGoesAwayIsReportedOnceAndTheLineIsLetGo() {
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        HeldLine held(lamp);
        QVERIFY(held.ok);
        lamp.chatter(LampEmulator::lineRate);
        QTRY_VERIFY_WITH_TIMEOUT(lamp.chattered() > 100, patience);

        lamp.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(held.losses, 1, patience);
        QVERIFY(!held.line.isopen());
        // A send into the closed line is skipped and reports nothing more.
        held.line.send(mode(0));
        bool reported = false;
        held.line.report(held.gui, [&](bool ok) { reported = !ok; });
        QTRY_VERIFY_WITH_TIMEOUT(reported, waitlimit);
        QCOMPARE(held.losses, 1);
    }

    void closingOnRequestIsNoLossAndARetiredLineOpensNoMore() {
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        HeldLine held(lamp);
        QVERIFY(held.ok);
        held.line.closelater();
        bool closed = false;
        held.line.report(held.gui, [&](bool ok) { closed = !ok; });
        QTRY_VERIFY_WITH_TIMEOUT(closed, waitlimit);
        QCoreApplication::processEvents();
        QCOMPARE(held.losses, 0);

        // Reopened, then retired: closed at once, and a later open fails.
        QVERIFY(held.line.open(lamp.portName(), lamp::baudrate));
        held.line.retire();
        QVERIFY(!held.line.open(lamp.portName(), lamp::baudrate));
        QVERIFY(!held.line.isopen());
        QVERIFY(!held.line.write(mode(1)));
        QCOMPARE(lamp.lines(), QList<QByteArray>{question});
    }
};

QTEST_MAIN(TestSerialLine)
#include "tst_serialline.moc"
