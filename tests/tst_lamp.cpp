/*
 * Drives the lamp row of a real camwin with mouse clicks and checks both ends of the serial line:
 * what the window shows and what an emulated lamp on a pseudo-terminal received. A test makes its
 * LampEmulator first, then a WindowFixture and a LampWindow that puts the emulator's port at the
 * head of the list, so a plain click on connect goes to it. The sequences go on after the click
 * returns, so their results are polled up to waitlimit; a comparison without a wait pins what must
 * hold at once. Tests that need pseudo-terminals skip where there are none.
 */
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "devices/lampemulator.h"
#include "devices/lampprotocol.h"
#include "windowfixture.h"

using devices::LampEmulator;

namespace {

// Lists the given ports ahead of the system's own, as --simulate lists its lamp; like the
// system, only those that are there.
class PortFactory : public devices::SimulatedDevices {
public:
    // Checks the file system on every call, so the port of an unplugged emulator drops out at the
    // next scan although it is still in ports. The given order is kept.
    QStringList lampports() const override {
        QStringList there;
        for (const QString& port : ports) {
            if (QFileInfo::exists(port)) there << port;
        }
        return there;
    }
    // Public so that a test can change the list behind a living window; the next rescan picks it
    // up.
    QStringList ports;
};

// A window whose lamp list starts with the given ports, recording every status text.
struct LampWindow {
    // The ports and the factory must be in place before camwin is built, because tests read the
    // filled list straight after construction. Several windows may share one fixture: each
    // constructor puts its own factory into fx.host first.
    explicit LampWindow(WindowFixture& fx, QStringList ports) {
        factory->ports = std::move(ports);
        fx.host.devices = factory;
        win = std::make_unique<camwin>(0, &fx.host);
        // The window is the context object, so the connection ends with it. The lambda holds this,
        // so a LampWindow must stay at its address once built; texts sent while camwin is being
        // constructed are not recorded.
        QObject::connect(win->messageemitter, &Statusemitter::messagesignal, win.get(),
                         [this](const QString& text) { texts << text; });
    }
    camwin& w() { return *win; }
    std::shared_ptr<PortFactory> factory = std::make_shared<PortFactory>();
    std::unique_ptr<camwin> win;
    QStringList texts;
};

// The protocol functions give std::string while the emulator's record is compared as QByteArray.
QByteArray line(const std::string& text) { return QByteArray::fromStdString(text); }
const QByteArray question = line(lamp::questionline());
QByteArray mode(int n) { return line(lamp::modeline(n)); }
QByteArray intensity(int v) { return line(lamp::intensityline(v)); }

// The lamp row as one comparable line: button text and enabled states, mode index.
QString row(camwin& w) {
    // Joining the row into one string lets a single comparison catch a half-updated row, and a
    // failure prints all of it.
    const auto& u = *w.ui;
    return QStringLiteral("%1 %2 refresh:%3 mode:%4 %5 slider:%6")
        .arg(u.pushButton_lampconnect->text())
        .arg(u.pushButton_lampconnect->isEnabled() ? "on" : "off")
        .arg(u.pushButton_lamprefresh->isEnabled() ? "on" : "off")
        .arg(u.comboBox_illumode->currentIndex())
        .arg(u.comboBox_illumode->isEnabled() ? "on" : "off")
        .arg(u.horizontalSlider_lampinten->isEnabled() ? "on" : "off");
}

// The idle row: connecting and rescanning are possible, while mode and slider wait for a lamp.
const QString startrow = "connect on refresh:on mode:0 off slider:off";
// An attempt is under way: with the connect button disabled, a second click cannot start another
// one.
const QString runningrow = "connect off refresh:off mode:0 off slider:off";
// Connected: refresh is locked, and the mode stands at index 1, brightfield, without anyone having
// chosen it.
const QString connectedrow = "disconnect on refresh:off mode:1 on slider:on";
// Differs from startrow only in the refresh button, which stays disabled when an attempt ends on a
// port that is missing or lost, or on an answer that is not UTF-8.
const QString errorrow = "connect on refresh:off mode:0 off slider:off";

// Returns as soon as the row shows the connection. The emulator may read the mode line a moment
// later, so a test that depends on both lines having arrived waits for them itself.
void connectlamp(LampWindow& lw) {
    QTest::mouseClick(lw.w().ui->pushButton_lampconnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(row(lw.w()), connectedrow, waitlimit);
}

}  // namespace

// The class has no members: each slot builds its own lamps and windows, so the tests can run
// singly and in any order.
class TestLamp : public QObject {
    Q_OBJECT

private slots:
    void intensityIsTheIntegerPartOfTwoPointFiveFiveTimesTheSlider_data() {
        QTest::addColumn<int>("s");
        QTest::addColumn<int>("v");
        // The fraction is cut, not rounded: 1 gives 2.55 and so 2, 99 gives 252.45 and so 252.
        // Full scale is 254, not 255, because 2.55 as a double lies slightly below the decimal
        // value and 100 times it ends just under 255.
        const std::pair<int, int> cases[] = {{0, 0},    {1, 2},    {10, 25},  {20, 51},
                                             {50, 127}, {99, 252}, {100, 254}};
        for (auto [s, v] : cases) QTest::addRow("%d", s) << s << v;
    }
    void intensityIsTheIntegerPartOfTwoPointFiveFiveTimesTheSlider() {
        QFETCH(int, s);
        QFETCH(int, v);
        QCOMPARE(lamp::intensityvalue(s), v);
    }

    void connectsSwitchesAndDisconnectsWithEveryLineInOrder() {
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        WindowFixture fx;
        LampWindow lw(fx, {lamp.portName()});
        camwin& w = lw.w();
        QCOMPARE(w.ui->comboBox_lampport->currentText(), lamp.portName());
        QCOMPARE(row(w), startrow);

        QTest::mouseClick(w.ui->pushButton_lampconnect, Qt::LeftButton);
        // Compared without a wait: the buttons must be locked and the first text sent by the time
        // the click returns.
        QCOMPARE(row(w), runningrow);
        QCOMPARE(lw.texts, QStringList{"connecting to lamp"});
        QTRY_COMPARE_WITH_TIMEOUT(row(w), connectedrow, waitlimit);
        QCOMPARE(w.ui->comboBox_illumode->currentText(), QString("Brightfield - white light"));
        // The whole record is compared, so an extra, missing or swapped line fails as well as a
        // wrong one.
        QTRY_COMPARE_WITH_TIMEOUT(lamp.lines(), (QList<QByteArray>{question, mode(1)}), waitlimit);
        QCOMPARE(lw.texts, (QStringList{"connecting to lamp", "lamp connected"}));

        // Off, the same entry again (nothing), then darkfield red.
        w.ui->comboBox_illumode->setCurrentIndex(0);
        // The index does not change here, so the expected list below has a single mode(0) for the
        // two calls.
        w.ui->comboBox_illumode->setCurrentIndex(0);
        w.ui->comboBox_illumode->setCurrentIndex(3);
        // Each value differs from the one before it, so each sends one line; 1, 50 and 100 arrive
        // as 2, 127 and 254. The label shows the slider's value, not the one sent.
        for (int s : {0, 1, 50, 100}) {
            w.ui->horizontalSlider_lampinten->setValue(s);
            QCOMPARE(w.ui->label_bright_2->text(), QString::number(s));
        }
        const QList<QByteArray> connected{question,       mode(1),       mode(0),
                                          mode(3),        intensity(0),  intensity(2),
                                          intensity(127), intensity(254)};
        QTRY_COMPARE_WITH_TIMEOUT(lamp.lines(), connected, waitlimit);
        QCOMPARE(lamp.mode(), lamp::Mode::darkfieldred);
        QCOMPARE(lamp.intensity(), 254);

        // From index 3 the lamp hears "off" twice: the sequence's own and the selector's.
        QTest::mouseClick(w.ui->pushButton_lampconnect, Qt::LeftButton);
        // The button is locked during the disconnect too, until the sequence has ended.
        QCOMPARE(w.ui->pushButton_lampconnect->isEnabled(), false);
        QTRY_COMPARE_WITH_TIMEOUT(row(w), startrow, waitlimit);
        // The port gets its own wait, since the row may be back before the port is closed.
        QTRY_VERIFY_WITH_TIMEOUT(!w.ser->isopen(), waitlimit);
        // The sequence sends its "off", and putting the selector back from 3 to 0 is a change of
        // index that sends another.
        const QList<QByteArray> all = connected + QList<QByteArray>{mode(0), mode(0)};
        QCOMPARE(lamp.lines(), all);
        // The raw bytes must equal the lines joined without a separator, so nothing was sent
        // between the lines or after the last one.
        QCOMPARE(lamp.received(), all.join());
        QCOMPARE(lamp.mode(), lamp::Mode::off);
        QCOMPARE(lw.texts,
                 (QStringList{"connecting to lamp", "lamp connected", "lamp disconnected"}));
    }

    void disconnectingFromOffSendsOffOnceAndLeavingSwitchesTheLampOff() {
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        WindowFixture fx;
        LampWindow lw(fx, {lamp.portName()});
        camwin& w = lw.w();

        connectlamp(lw);
        w.ui->comboBox_illumode->setCurrentIndex(0);
        QTest::mouseClick(w.ui->pushButton_lampconnect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(row(w), startrow, waitlimit);
        QTRY_VERIFY_WITH_TIMEOUT(!w.ser->isopen(), waitlimit);
        // Here the selector already stands at 0, so resetting it sends nothing: the first mode(0)
        // is the user's switch and the second is the sequence's.
        QCOMPARE(lamp.lines(), (QList<QByteArray>{question, mode(1), mode(0), mode(0)}));

        // Connected again, the exit button switches the lamp off before the window goes.
        connectlamp(lw);
        // Without this check the wait for the window to disappear could pass on a window that was
        // never shown.
        QVERIFY(w.isVisible());
        QTest::mouseClick(w.ui->pushButton_exit, Qt::LeftButton);
        // Exit must not close the window at once: it stays until the lamp has been switched off.
        QVERIFY(w.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), waitlimit);
        // The port went before the window did.
        QVERIFY(!w.ser->isopen());
        // The second half is the new connection. Exit finds the selector at 1, so again both the
        // sequence and the selector send "off".
        const QList<QByteArray> all{question, mode(1), mode(0), mode(0),
                                    question, mode(1), mode(0), mode(0)};
        QCOMPARE(lamp.lines(), all);
        QCOMPARE(lamp.received(), all.join());
    }

    void aChatteringLampHearsEveryModeChangeAndIsSwitchedOffAtExit() {
        // Some firmware prints its status all the time, without line ends; nothing of that
        // may cost a line the program sends.
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        WindowFixture fx;
        LampWindow lw(fx, {lamp.portName()});
        camwin& w = lw.w();
        connectlamp(lw);
        // Both lines of the connect must be in before the chatter starts, so that heard begins
        // from a known record.
        QTRY_COMPARE_WITH_TIMEOUT(lamp.lines().size(), 2, waitlimit);
        lamp.chatter(LampEmulator::lineRate);
        // Makes sure the chatter is really flowing, so that the switches below happen in the
        // middle of it.
        QTRY_VERIFY_WITH_TIMEOUT(lamp.chattered() > 1000, waitlimit);

        QList<QByteArray> heard{question, mode(1)};
        for (int i = 0; i < 20; ++i) {
            // The connect left index 1, so the loop starts at 2 and goes up by one, back to 0
            // after the last mode. No step repeats the index before it, which would send nothing.
            const int n = (i + 2) % lamp::modecount;  // each one a change
            w.ui->comboBox_illumode->setCurrentIndex(n);
            heard << mode(n);
            // Waiting inside the loop ties a lost line to the switch that lost it, and keeps the
            // changes from piling up.
            QTRY_COMPARE_WITH_TIMEOUT(lamp.lines(), heard, waitlimit);
        }
        QVERIFY(w.ser->isopen());
        QCOMPARE(w.ui->pushButton_lampconnect->text(), QString("disconnect"));

        QTest::mouseClick(w.ui->pushButton_exit, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), waitlimit);
        QVERIFY(!w.ser->isopen());
        // Two "off" lines need the selector to end on an entry other than 0. The last step, i =
        // 19, gives 21 % modecount; check that this is not 0 when changing the number of steps or
        // modes.
        QCOMPARE(lamp.lines().mid(heard.size()), (QList<QByteArray>{mode(0), mode(0)}));
        QCOMPARE(lamp.mode(), lamp::Mode::off);
        // Unasked-for input must not be taken for a lost lamp.
        QVERIFY(!lw.texts.contains("lamp lost"));
    }

    void exitDuringAConnectAttemptSendsNothingAndLetsThePortGo() {
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        WindowFixture fx;
        LampWindow lw(fx, {lamp.portName()});
        camwin& w = lw.w();
        QTest::mouseClick(w.ui->pushButton_lampconnect, Qt::LeftButton);
        // The attempt has opened the port and waits for the lamp to come up.
        QTRY_VERIFY_WITH_TIMEOUT(w.ser->isopen(), waitlimit);
        // Clicked while the attempt is still waiting, before it has sent its question.
        QTest::mouseClick(w.ui->pushButton_exit, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), waitlimit);
        QVERIFY(!w.ser->isopen());
        // The attempt ends on the closed port: no question, no mode, no texts of a lamp.
        QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_lampconnect->isEnabled(), waitlimit);
        QCOMPARE(w.ui->pushButton_lampconnect->text(), QString("connect"));
        QVERIFY(!w.ser->isopen());
        // Uses the raw bytes rather than the lines, so that even an unfinished line would show.
        QCOMPARE(lamp.received(), QByteArray());
        QCOMPARE(lw.texts, QStringList{"connecting to lamp"});
    }

    void exitDuringADisconnectSwitchesTheLampOffOnlyOnce() {
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        WindowFixture fx;
        LampWindow lw(fx, {lamp.portName()});
        camwin& w = lw.w();
        connectlamp(lw);
        QTest::mouseClick(w.ui->pushButton_lampconnect, Qt::LeftButton);
        // Follows the disconnect click without a wait, so exit meets a sequence that is still
        // running and has to let it finish.
        QTest::mouseClick(w.ui->pushButton_exit, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), waitlimit);
        QVERIFY(!w.ser->isopen());
        // The running sequence's "off" and the selector's, and no second sequence.
        QCOMPARE(lamp.lines(), (QList<QByteArray>{question, mode(1), mode(0), mode(0)}));
        QCOMPARE(lw.texts,
                 (QStringList{"connecting to lamp", "lamp connected", "lamp disconnected"}));
    }

    // All attempts run side by side, one window each: the waits are real.
    void failedAttemptsCloseThePortAndSayWhatTheSpecifiedRowSays() {
        // Asks for pseudo-terminals in general, as no emulator exists yet at this point.
        if (!devices::pty::available()) QSKIP("no pseudo-terminals here");
        struct Case {
            const char* name;
            LampEmulator::Reply reply;
            bool portthere;     // false: the port is gone before the attempt
            bool unplugmidway;  // the lamp goes while the attempt waits
            QStringList texts;
            QString endrow;
            // What the lamp received: the question if the attempt got that far, nothing if the
            // port went first.
            QList<QByteArray> heard;
        };
        const QStringList failed{"connecting to lamp", "lamp connection failed"};
        // These attempts end on an error of the port or of the text, not on a judged answer, so no
        // failure text follows.
        const QStringList silent{"connecting to lamp"};
        std::vector<Case> cases{
            {"no answer", LampEmulator::Reply::Silent, true, false, failed, startrow, {question}},
            {"wrong answer", LampEmulator::Reply::Wrong, true, false, failed, startrow, {question}},
            {"partial answer",
             LampEmulator::Reply::Partial,
             true,
             false,
             failed,
             startrow,
             {question}},
            {"streaming garbage",
             LampEmulator::Reply::Garbage,
             true,
             false,
             failed,
             startrow,
             {question}},
            {"answer not UTF-8",
             LampEmulator::Reply::NotText,
             true,
             false,
             silent,
             errorrow,
             {question}},
            {"vanished port", LampEmulator::Reply::Identify, false, false, silent, errorrow, {}},
            {"unplugged midway", LampEmulator::Reply::Identify, true, true, silent, errorrow, {}},
        };
        WindowFixture fx;
        std::vector<std::unique_ptr<LampEmulator>> lamps;
        // The windows are held by pointer because their message connections point at the
        // LampWindow, which must not move when the vector grows. Declared after the lamps, they
        // are also destroyed before them.
        std::vector<std::unique_ptr<LampWindow>> windows;
        for (const Case& c : cases) {
            lamps.push_back(std::make_unique<LampEmulator>(c.reply));
            windows.push_back(
                std::make_unique<LampWindow>(fx, QStringList{lamps.back()->portName()}));
        }
        // Only now: the system hands a freed terminal's number to the next one made.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // The window listed this port while it existed, so the attempt starts from a name that
            // has nothing behind it any more.
            if (!cases[i].portthere) lamps[i]->unplug();
        }
        // A click returns while its attempt still waits, so the attempts overlap and the test
        // takes about as long as the slowest one, not the sum.
        for (auto& lw : windows)
            QTest::mouseClick(lw->w().ui->pushButton_lampconnect, Qt::LeftButton);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].unplugmidway) {
                // The port must be open before the lamp goes, or this would only repeat the
                // "vanished port" case.
                QTRY_VERIFY_WITH_TIMEOUT(windows[i]->w().ser->isopen(), waitlimit);
                lamps[i]->unplug();
            }
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            camwin& w = windows[i]->w();
            // The enabled button marks the end of an attempt in all the cases, whichever way it
            // went. After that nothing needs a wait.
            QTRY_VERIFY2_WITH_TIMEOUT(w.ui->pushButton_lampconnect->isEnabled(), c.name, waitlimit);
            QVERIFY2(!w.ser->isopen(), c.name);
            QCOMPARE(windows[i]->texts, c.texts);
            QCOMPARE(row(w), c.endrow);
            QCOMPARE(lamps[i]->lines(), c.heard);
        }
    }

    void withNoPortTheAttemptEndsAtOnceAndExitSendsNothing() {
        WindowFixture fx;
        LampWindow lw(fx, {});
        camwin& w = lw.w();
        // This machine's own ports stay out of it.
        w.ui->comboBox_lampport->clear();
        QTest::mouseClick(w.ui->pushButton_lampconnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_lampconnect->isEnabled(), waitlimit);
        QCOMPARE(row(w), errorrow);
        QCOMPARE(lw.texts, QStringList{"connecting to lamp"});
        QVERIFY(!w.ser->isopen());
        // Nothing open, nothing sent: the window closes at once.
        w.closeSW();
        // No wait here, unlike the exits with a connected lamp, which first have a sequence to
        // finish.
        QVERIFY(!w.isVisible());
    }

    // The vanished port leaves the lists with the lamp, so that the next connect goes to a
    // port that is there: here another lamp, which hears the switch to brightfield.
    void aLampLostWhileConnectedIsReportedAndTheNextLampStartsInBrightfield() {
        auto first = std::make_unique<LampEmulator>();
        if (!first->running()) QSKIP("no pseudo-terminals here");
        LampEmulator second;
        WindowFixture fx;
        LampWindow lw(fx, {first->portName(), second.portName()});
        camwin& w = lw.w();
        QCOMPARE(w.ui->comboBox_lampport->currentText(), first->portName());
        connectlamp(lw);
        QTRY_COMPARE_WITH_TIMEOUT(first->lines().size(), 2, waitlimit);
        // Leaves brightfield, so that the mode(1) the second lamp hears must come from the new
        // connect and not from a leftover index.
        w.ui->comboBox_illumode->setCurrentIndex(4);

        // Nobody touches the window: the row goes back by itself and says why.
        const QString gone = first->portName();
        first->unplug();
        // A lost lamp leads back to startrow with refresh enabled, not to errorrow.
        QTRY_COMPARE_WITH_TIMEOUT(row(w), startrow, waitlimit);
        QCOMPARE(lw.texts, (QStringList{"connecting to lamp", "lamp connected", "lamp lost"}));
        QVERIFY(!w.ser->isopen());
        // The mount list is rescanned along with the lamp list. The factory leaves out the port
        // that no longer exists, so the second lamp moves up to entry 0.
        for (QComboBox* list : {w.ui->comboBox_lampport, w.ui->comboBox_mountport}) {
            QCOMPARE(list->findText(gone), -1);
            QCOMPARE(list->itemText(0), second.portName());
        }
        QCOMPARE(w.ui->comboBox_lampport->currentText(), second.portName());

        connectlamp(lw);
        QTRY_COMPARE_WITH_TIMEOUT(second.lines(), (QList<QByteArray>{question, mode(1)}),
                                  waitlimit);
        // The first loss must not be reported again during the second connection.
        QCOMPARE(lw.texts.count("lamp lost"), 1);
    }

    void aLampUnpluggedDuringTheDisconnectIsLetGoSilently() {
        LampEmulator lamp;
        if (!lamp.running()) QSKIP("no pseudo-terminals here");
        WindowFixture fx;
        LampWindow lw(fx, {lamp.portName()});
        camwin& w = lw.w();
        connectlamp(lw);
        QTRY_COMPARE_WITH_TIMEOUT(lamp.lines().size(), 2, waitlimit);

        // The sequence waits before its "off"; the lamp goes meanwhile.
        QTest::mouseClick(w.ui->pushButton_lampconnect, Qt::LeftButton);
        lamp.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(row(w), startrow, waitlimit);
        QVERIFY(!w.ser->isopen());
        // Neither "lamp lost" nor "lamp disconnected": the user had already asked to let the lamp
        // go, and the "off" never reached it.
        QCOMPARE(lw.texts, (QStringList{"connecting to lamp", "lamp connected"}));
        QCOMPARE(lamp.lines(), (QList<QByteArray>{question, mode(1)}));
    }

    void bothRefreshButtonsListTheSameNamesWithTheEmulatorFirst() {
        // Both ports exist from the start, but b is kept out of the factory's list until the
        // rescan.
        LampEmulator a, b;
        if (!a.running()) QSKIP("no pseudo-terminals here");
        WindowFixture fx;
        LampWindow lw(fx, {a.portName()});
        camwin& w = lw.w();
        QStringList expected{a.portName()};
        // Read once and used for both comparisons, so the machine's serial ports must stay the
        // same during the test.
        for (const auto& port : QSerialPortInfo::availablePorts()) expected << port.portName();
        const auto items = [](QComboBox* box) {
            QStringList shown;
            for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
            return shown;
        };
        QCOMPARE(items(w.ui->comboBox_lampport), expected);
        QCOMPARE(items(w.ui->comboBox_mountport), expected);
        QCOMPARE(w.ui->comboBox_mountport->currentIndex(), 0);

        // The mount row's refresh rescans both even while the lamp's own is disabled.
        w.ui->pushButton_lamprefresh->setEnabled(false);
        // The window asks the same factory again on refresh, so this change is enough; b now
        // stands before a.
        lw.factory->ports = {b.portName(), a.portName()};
        expected.prepend(b.portName());
        QTest::mouseClick(w.ui->pushButton_mountrefresh, Qt::LeftButton);
        QCOMPARE(items(w.ui->comboBox_lampport), expected);
        QCOMPARE(items(w.ui->comboBox_mountport), expected);
        // A rescan selects the new first entry and does not hold on to a, which was selected
        // before.
        QCOMPARE(w.ui->comboBox_lampport->currentText(), b.portName());

        QTest::mouseClick(w.ui->pushButton_mountconnect, Qt::LeftButton);
        QCOMPARE(w.ui->label_status->text(), QString("not yet implemented"));
    }
};

// Supplies main() with the application object that the widgets need.
QTEST_MAIN(TestLamp)
#include "tst_lamp.moc"
