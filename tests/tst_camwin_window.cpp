/*
 * Builds real camwin windows, drives them through their widgets, fields and hand-made events, and
 * compares the outcome with exact values. A test that needs a window makes its own WindowFixture
 * and gets the window from make(), so no widget state passes from one test to the next. Clicks and
 * sent events act before the call returns and are checked at once. Timers and calls queued from
 * other threads need a turning event loop, so those checks use the QTRY macros with waitlimit. A
 * small counting host stands in for the window where just the dispatch of tasks matters.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QSemaphore>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <thread>

#include "annotations/tsan.h"
#include "waitlimit.h"
#include "windowfixture.h"

namespace {

// A task host that only counts, to see that each task calls its own method.
struct CountingHost : TaskHost {
    // Each override raises its own counter, so a task that called the wrong method would show as a
    // count in the wrong place.
    void connect2cam() override { ++cam; }
    void camreadupdate() override { ++loop; }
    void connect2com() override { ++lamp; }
    // Atomic, so the counts stay exact even when tasks run on pool threads; the test below runs
    // them on its own thread.
    std::atomic<int> cam{0}, loop{0}, lamp{0};
};

// Takes the position in global coordinates and derives the local one from where the widget is at
// this moment. During a drag the window moves, so the same global point has a different local one
// at the next call.
void sendMouse(QWidget& w, QEvent::Type type, QPoint global, Qt::MouseButton button) {
    // The fourth argument is the set of buttons held once the event has happened: a press or a
    // move has the button down, while for another type, such as a release, the set is empty.
    QMouseEvent event(type, QPointF(w.mapFromGlobal(global)), QPointF(global), button,
                      type == QEvent::MouseButtonPress || type == QEvent::MouseMove
                          ? Qt::MouseButtons(button)
                          : Qt::NoButton,
                      Qt::NoModifier);
    // Delivered directly and not posted, so the handler has finished when this returns and the
    // caller can check the window at once.
    QApplication::sendEvent(&w, &event);
}

}  // namespace

// QTest runs the private slots in the order of their declaration. A slot ending in _data fills a
// table, and the slot of the same name without the ending then runs once per row.
class TestCamwinWindow : public QObject {
    Q_OBJECT

private slots:
    // The windows share the host's intwinpos: a new window takes its position from there and moves
    // the vertical value on for the next one. With these numbers the step is 286: 10 becomes 296,
    // and the second window turns 296 into 582.
    void opensAtTheHostPositionAndMovesTheHostOn() {
        WindowFixture fx;
        camwin& first = fx.make();
        QCOMPARE(first.pos(), QPoint(100, 10));
        QCOMPARE(first.size(), QSize(442, 360));
        QCOMPARE(fx.host.intwinpos, (std::array<int, 2>{100, 296}));

        // Declared after fx, so it is destroyed before the host it points to.
        camwin second(0, &fx.host);
        QCOMPARE(second.pos(), QPoint(100, 296));
        QCOMPARE(fx.host.intwinpos, (std::array<int, 2>{100, 582}));
        QVERIFY(first.isVisible() && second.isVisible());
        QCOMPARE(second.interfacennr, 0);
        QCOMPARE(second.parentwin, &fx.host);
    }

    void isAFramelessTranslucentWindowThatStaysOnTop() {
        WindowFixture fx;
        // The icon file has to exist before make(), because the window is expected to carry its
        // icon as soon as it is built. The pixels are left unset; the check below asks whether
        // there is an icon, not what it shows.
        QImage(8, 8, QImage::Format_ARGB32).save(fx.path("confs/SWicon.png"));
        camwin& w = fx.make();
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(w.windowTitle(), QString("Orvantis - Quellarn"));
        QVERIFY(!w.windowIcon().isNull());
        QVERIFY(w.ui->label_36->openExternalLinks());
    }

    void startsWithEveryFieldAtItsStartValue() {
        WindowFixture fx;
        camwin& w = fx.make();
        // Two flags start true: fullscreenmode, and recreatewin, the request for a new live view.
        // A test that wants to see recreatewin being set must therefore clear it first.
        QVERIFY(!w.runcam && !w.videomin && w.fullscreenmode && w.recreatewin && !w.freeze);
        QVERIFY(!w.vidrec && !w.settingsopen && !w.imageparaopen && !w.averagemode);
        QVERIFY(!w.micmode && !w.telmode && !w.infomode);
        QCOMPARE(w.measurescale.load(), 0);
        QCOMPARE(w.avID.load(), 0);
        QCOMPARE(w.averagenum.load(), 20);
        QCOMPARE(w.measureID.load(), 0);
        // The list holds pointers because a braced list of values would copy the shared points
        // instead of reading those of the window.
        for (const SharedPoint* point : {&w.cursorlive, &w.cursor0, &w.cursor1}) {
            QCOMPARE(point->load(), cv::Point(0, 0));
        }
        QCOMPARE(w.objID.load(), 0);
        QCOMPARE(w.telID.load(), 0);
        QCOMPARE(w.windowsizeY, (std::array<int, 4>{360, 526, 756, 596}));
        QCOMPARE(w.frame4pos, (std::array<int, 2>{295, 460}));
        QCOMPARE(w.menu2pos, (std::array<int, 2>{350, 510}));
        // One call fetches the four pairs together, so they are compared from a single copy. This
        // method hides QWidget::geometry(), which is still what frame_4 answers with in the next
        // test.
        const camwin::Geometry geometry = w.geometry();
        QCOMPARE(geometry.resolutiondesired, (std::array<int, 2>{3840, 2160}));
        QCOMPARE(geometry.resolution, (std::array<int, 2>{3840, 2160}));
        QCOMPARE(geometry.screenwin, (std::array<int, 2>{3840, 2160}));
        QCOMPARE(geometry.screenpos, (std::array<int, 2>{0, 0}));
        QCOMPARE(w.TLperiode.load(), 1.0);
        QCOMPARE(w.vidtime1.load(), 0.0);
        QCOMPARE(w.campxsize, 2.8);
        QCOMPARE(w.mountstepsize, 3);
        QCOMPARE(w.camindexfound, QStringList{"0"});
        // oldPos stays empty until a mouse press fills it, so code that reads it has to come after
        // a press.
        QVERIFY(!w.oldPos && !w.hascamera() && !w.recorder() && !w.ser->isopen());

        // There is a frame to show even before a camera has opened. The shared pointer keeps it
        // alive here whatever the window does with its own, and the check for null has to precede
        // the reads below, since a failing QVERIFY leaves the test.
        const std::shared_ptr<const cv::Mat> framesave = w.lastframe();
        QVERIFY(framesave);
        QCOMPARE(framesave->rows, 2160);
        QCOMPARE(framesave->cols, 3840);
        QCOMPARE(framesave->type(), CV_8UC3);
        // countNonZero accepts one channel only. reshape(1) views the same memory as 2160 rows of
        // 3840 * 3 = 11520 single values without copying; a count of 0 means the frame is wholly
        // black.
        QCOMPARE(cv::countNonZero(framesave->reshape(1)), 0);

        QCOMPARE(w.illumodes, (QStringList{"Illumination - off", "Brightfield - white light",
                                           "Darkfield - white light", "Darkfield - red light",
                                           "Darkfield - green light", "Darkfield - blue light"}));
    }

    void setsTheFormUpForItsFirstUse() {
        WindowFixture fx;
        camwin& w = fx.make();
        auto& u = *w.ui;
        QCOMPARE(u.comboBox_camport->count(), 1);
        QCOMPARE(u.comboBox_camport->itemText(0), QString("0"));
        // The start-up scan has not reported back yet: its end enables pushButton_comrefresh, and
        // that takes an event loop, which this test does not run before looking.
        QVERIFY(!u.pushButton_comconnect->isEnabled());
        QVERIFY(!u.pushButton_comrefresh->isEnabled());
        QCOMPARE(u.lineEdit_pxlen->text(), QString("2.8"));
        // A slider clamps its value to its range, so the start value of -8 holds only if the
        // limits of -13 and 0 are in place. The label must repeat the same number as text.
        QCOMPARE(u.horizontalSlider_exposure->minimum(), -13);
        QCOMPARE(u.horizontalSlider_exposure->maximum(), 0);
        QCOMPARE(u.horizontalSlider_exposure->value(), -8);
        QCOMPARE(u.label_exposure->text(), QString("-8"));
        QCOMPARE(u.label_bright->text(), QString("50"));
        QCOMPARE(u.label_aver->text(), QString("0"));
        QCOMPARE(u.label_mountspeed->text(), QString("3"));
        QCOMPARE(u.horizontalSlider_lightness->value(), 12);
        QCOMPARE(u.comboBox_illumode->count(), 6);
        QVERIFY(!u.comboBox_illumode->isEnabled());
        QVERIFY(!u.horizontalSlider_lampinten->isEnabled());
        QCOMPARE(u.label_bright_2->text(), QString("100"));
        // isHidden() asks whether this widget itself was hidden. Testing for not visible would
        // also pass when just a parent was hidden.
        QVERIFY(u.stackedWidget_scopetype->isHidden());
        QCOMPARE(u.frame_4->geometry(), QRect(-10, 295, 791, 51));
        QCOMPARE(u.frame->height(), 360);
        // The sheet is compared character for character, so even a changed space in the window's
        // text fails here. The neighbouring literals form one string.
        QCOMPARE(u.label_status->styleSheet(),
                 QString("color:#ff0000; background-color: transparent; border-color: "
                         "transparent; font-size: 12pt"));
        QCOMPARE(u.label->styleSheet(),
                 QString("color: rgb(240,240,240); font-weight: bold; background-color: "
                         "transparent; border-color: transparent; font-size: 14pt"));
    }

    void preparesTheSaveFolderUnderTheWorkingDirectory() {
        WindowFixture fx;
        camwin& w = fx.make();
        // Follows the path as the window writes it: the working directory with the platform's
        // separators, then the folder name. The working directory must be the same here as when
        // the window was built.
        const QString expected =
            QDir::toNativeSeparators(QDir::currentPath()) + QDir::separator() + "savedata";
        QCOMPARE(w.ui->lineEdit_filepath->text(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        QVERIFY(w.checksavefolder(1));

        // The check reads the line edit anew at every call. Three texts are refused in turn: an
        // empty one, a path that does not exist and a path that exists but is a file, which shows
        // that existence alone is not enough.
        w.ui->lineEdit_filepath->setText("");
        QVERIFY(!w.checksavefolder(1));
        w.ui->lineEdit_filepath->setText(fx.path("nowhere"));
        QVERIFY(!w.checksavefolder(1));
        fx.write("afile", "x");
        w.ui->lineEdit_filepath->setText(fx.path("afile"));
        QVERIFY(!w.checksavefolder(1));
        QVERIFY(!QFileInfo::exists(fx.path("nowhere")));  // the check creates nothing
    }

    void browseTakesTheDialogsAnswerEvenWhenCancelled() {
#ifdef ORVANTIS_TSAN
        // Qt's file dialog fills its model from a thread of Qt's own and hands the results
        // over behind Qt's locks, which ThreadSanitizer cannot see; nothing of ours is in it.
        QSKIP("Qt's file dialog works on a thread of its own that ThreadSanitizer misreads");
#endif
        WindowFixture fx;
        camwin& w = fx.make();
        QString caption;
        // Has to be queued before the click: the dialog keeps click() from returning until it is
        // closed, and its own event loop is what runs this function. Queued afterwards, it would
        // come too late to close anything.
        QTimer::singleShot(0, &w, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            caption = dialog->windowTitle();
            // The dialog is known here only as a QWidget, so its reject slot is called by name.
            QMetaObject::invokeMethod(dialog, "reject");
        });
        w.ui->pushButton_browse->click();
        QCOMPARE(caption, QString("Open file"));
        // A cancelled dialog answers with an empty string, and that replaces the path that stood
        // there. The save folder is then refused until a new one is entered.
        QCOMPARE(w.ui->lineEdit_filepath->text(), QString());
        QVERIFY(!w.checksavefolder(1));
    }

    void emptiesTheStatusLineWithTheOldestPendingTimer() {
        WindowFixture fx;
        // Must come before make(), as the window is then expected to start with a lifetime of 3000
        // ms.
        fx.statuslifetime.reset();
        camwin& w = fx.make();
        QCOMPARE(w.statuslifetime, 3000);
        QLabel* status = w.ui->label_status;
        // A message uses the lifetime in force when it is shown. The first timer keeps its 200 ms
        // although the field is raised to 60000 before the second message.
        w.statuslifetime = 200;
        w.statusmessage("first");
        QCOMPARE(status->text(), QString("first"));
        // The second text's own timer would run for a minute: only the first's can empty the
        // line, and it takes "second" along.
        w.statuslifetime = 60000;
        w.statusmessage("second");
        QCOMPARE(status->text(), QString("second"));
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString(), waitlimit);
    }

    void showsAnEmptyTextLikeAnyOtherAndStartsItsTimer() {
        WindowFixture fx;
        camwin& w = fx.make();
        w.statuslifetime = 200;
        // The label looks the same after an empty message as with no message at all. The timer is
        // therefore made visible by writing another text into the label and waiting for it to
        // vanish.
        w.statusmessage("");
        QCOMPARE(w.ui->label_status->text(), QString());
        w.statuslifetime = 60000;
        w.ui->label_status->setText("written directly");  // starts no timer of its own
        QTRY_COMPARE_WITH_TIMEOUT(w.ui->label_status->text(), QString(), waitlimit);
    }

    void deliversStatusTextsFromOtherThreadsInOrder() {
        WindowFixture fx;
        camwin& w = fx.make();
        // The end of the start-up scan empties the status line: it must come first.
        QTRY_VERIFY_WITH_TIMEOUT(w.ui->pushButton_comrefresh->isEnabled(), waitlimit);
        QStringList seen;
        // With w as context, Qt compares threads when the signal is emitted and queues the call
        // for w's thread. That leaves seen to the GUI thread alone, so it needs no lock.
        connect(w.messageemitter, &Statusemitter::messagesignal, &w,
                [&](const QString& text) { seen << text; });
        QStringList sent;
        for (int i = 0; i < 200; ++i) sent << QString::number(i);
        std::thread sender([&] {
            for (const QString& text : sent) w.messageemitter->sendmessage(text);
        });
        // After the join the 200 texts are waiting in the event queue, and none has been delivered
        // because this thread has not run its event loop since.
        sender.join();
        QVERIFY(seen.isEmpty());  // queued for the GUI thread, not run on the sender's
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), sent.size(), waitlimit);
        QCOMPARE(seen, sent);
        // Later texts replace earlier ones, so the label ends with the last of the numbers 0 to
        // 199.
        QCOMPARE(w.ui->label_status->text(), QString("199"));
    }

    void handsWidgetChangesFromOtherThreadsToTheGuiThreadInOrder() {
        WindowFixture fx;
        camwin& w = fx.make();
        QStringList order;
        std::thread worker([&] {
            for (int i = 0; i < 100; ++i) {
                // i is captured by value because the loop has moved on, or ended, by the time the
                // function runs. order is captured by reference and is touched on the GUI thread
                // alone, so it needs no lock.
                w.ingui([&order, &w, i] {
                    // A failing QVERIFY leaves just this function, before the append; the count of
                    // 100 below would then not be reached either.
                    QVERIFY(QThread::currentThread() == w.thread());
                    order << QString::number(i);
                    w.ui->lineEdit_filename->setText(QString::number(i));
                });
            }
        });
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 100, waitlimit);
        for (int i = 0; i < 100; ++i) QCOMPARE(order[i], QString::number(i));
        QCOMPARE(w.ui->lineEdit_filename->text(), QString("99"));
    }

    void runsThreeTasksAtOnceWhateverTheNumberOfCores() {
        WindowFixture fx;
        camwin& w = fx.make();
        // QThreadPool's own default is the number of cores, which may be 1 or 2, so the window has
        // to ask for at least three threads.
        QVERIFY(w.threadpool->maxThreadCount() >= 3);
        // Both start at 0. A task reports its start and then blocks, so three starts can be
        // counted only while three threads are busy at once. With two threads the third task would
        // stay in the pool's queue and tryAcquire(3) would time out.
        QSemaphore started, release;
        for (int i = 0; i < 3; ++i) {
            w.threadpool->start([&] {
                [[maybe_unused]] const TsanPoolTask task;
                started.release();
                release.acquire();
            });
        }
        // The tasks are let go before the check, so that a failing check cannot leave them
        // blocking the pool (and the test) until its time limit.
        const bool allStarted = started.tryAcquire(3, waitlimit);
        release.release(3);
        // The tasks hold references to the local semaphores, so they must have ended before the
        // test returns, also when the check after this fails.
        w.threadpool->waitForDone();
        QVERIFY(allStarted);
    }

    // run() is called directly on temporaries, with no pool involved. CamreadWorker runs twice, so
    // the expected counts are 1, 2 and 1, which a mix-up between the loop and either of the others
    // would change.
    void tasksCallTheirOwnMethodOfTheWindow() {
        CountingHost host;
        Camconnect(&host).run();
        CamreadWorker(&host).run();
        CamreadWorker(&host).run();
        Lampconnect(&host).run();
        QCOMPARE(host.cam.load(), 1);
        QCOMPARE(host.loop.load(), 2);
        QCOMPARE(host.lamp.load(), 1);
    }

    void wiresEveryHandlerToItsSignal() {
        WindowFixture fx;
        camwin& w = fx.make();
        auto& u = *w.ui;
        // disconnect answers whether exactly that connection existed.
        auto wired = [&](auto* sender, auto signal, void (camwin::*handler)()) {
            // Asking removes the connection, so the same one cannot be confirmed twice, and
            // afterwards this window no longer reacts to its widgets. The handler type has no
            // parameters: signals such as valueChanged(int) drop their argument when they call it.
            return QObject::disconnect(sender, signal, &w, handler);
        };
        QVERIFY(wired(u.pushButton_comrefresh, &QPushButton::clicked, &camwin::scancam));
        QVERIFY(wired(u.pushButton_comconnect, &QPushButton::clicked, &camwin::launchcamconnect));
        QVERIFY(wired(u.pushButton_lamprefresh, &QPushButton::clicked, &camwin::portscan));
        // Both refresh buttons share one handler, which is why either of them renews both port
        // lists.
        QVERIFY(wired(u.pushButton_mountrefresh, &QPushButton::clicked, &camwin::portscan));
        QVERIFY(wired(u.pushButton_lampconnect, &QPushButton::clicked, &camwin::launchcomconnect));
        QVERIFY(wired(u.pushButton_settings, &QPushButton::clicked, &camwin::opensettings));
        QVERIFY(wired(u.pushButton_exit, &QPushButton::clicked, &camwin::closeSW));
        QVERIFY(wired(u.pushButton_mini, &QPushButton::clicked, &camwin::minimize));
        QVERIFY(wired(u.pushButton_screenmode, &QPushButton::clicked, &camwin::fullscreentoggle));
        QVERIFY(wired(u.pushButton_micmode, &QPushButton::clicked, &camwin::gotomicmode));
        QVERIFY(wired(u.pushButton_telmode, &QPushButton::clicked, &camwin::gototelmode));
        QVERIFY(wired(u.pushButton_infobox, &QPushButton::clicked, &camwin::gotoinfomode));
        QVERIFY(
            wired(u.horizontalSlider_exposure, &QSlider::valueChanged, &camwin::setexposuretime));
        QVERIFY(wired(u.horizontalSlider_bright, &QSlider::valueChanged, &camwin::setbrightness));
        QVERIFY(wired(u.horizontalSlider_gain, &QSlider::valueChanged, &camwin::setgain));
        QVERIFY(wired(u.pushButton_freeze, &QPushButton::clicked, &camwin::togglefreeeze));
        QVERIFY(wired(u.pushButton_record, &QPushButton::clicked, &camwin::recordvid));
        QVERIFY(wired(u.pushButton_average, &QPushButton::clicked, &camwin::averager));
        QVERIFY(wired(u.pushButton_imagepara, &QPushButton::clicked, &camwin::imagepara));
        QVERIFY(wired(u.lineEdit_frameavnum, &QLineEdit::textChanged,
                      &camwin::checkframeaveragenumber));
        QVERIFY(wired(u.lineEdit_Ttimelaps, &QLineEdit::textChanged, &camwin::checkTperiod));
        QVERIFY(wired(u.horizontalSlider_lightness, &QSlider::valueChanged, &camwin::setlightness));
        QVERIFY(
            wired(u.horizontalSlider_saturation, &QSlider::valueChanged, &camwin::setsaturation));
        QVERIFY(
            wired(u.horizontalSlider_contrastamp, &QSlider::valueChanged, &camwin::setcontrast));
        QVERIFY(
            wired(u.horizontalSlider_contrastgrid, &QSlider::valueChanged, &camwin::setcontrast));
        QVERIFY(wired(u.comboBox_illumode, &QComboBox::currentTextChanged, &camwin::setillumode));
        QVERIFY(
            wired(u.horizontalSlider_lampinten, &QSlider::valueChanged, &camwin::setilluintens));
        QVERIFY(wired(u.pushButton_mountconnect, &QPushButton::clicked, &camwin::mountconnect));
        QVERIFY(wired(u.horizontalSlider_mountspeed, &QSlider::valueChanged,
                      &camwin::setmountstepsize));
        QVERIFY(wired(u.pushButton_saveimg, &QPushButton::clicked, &camwin::clicksaveimg));
        QVERIFY(wired(u.pushButton_browse, &QPushButton::clicked, &camwin::browsefiles));
        QVERIFY(wired(u.pushButton_measure, &QPushButton::clicked, &camwin::measure));
        QVERIFY(wired(u.comboBox_micobject, &QComboBox::currentTextChanged, &camwin::objselect));
        QVERIFY(wired(u.comboBox_telescopes, &QComboBox::currentTextChanged, &camwin::telselect));
        QVERIFY(wired(u.pushButton_savesettings, &QPushButton::clicked, &camwin::writesettings));
        QVERIFY(wired(u.pushButton_loadsettings, &QPushButton::clicked, &camwin::loadsettings));
        // Each was connected once: nothing is left to disconnect.
        QVERIFY(!wired(u.pushButton_lamprefresh, &QPushButton::clicked, &camwin::portscan));
    }

    void handlersReachTheirEffectsThroughTheWidgets() {
        WindowFixture fx;
        camwin& w = fx.make();
        auto& u = *w.ui;
        // setValue emits valueChanged before it returns, so the label can be read at once. It
        // emits nothing for an unchanged value, so the numbers here differ from the start values,
        // for example -3 against -8.
        u.horizontalSlider_exposure->setValue(-3);
        QCOMPARE(u.label_exposure->text(), QString("-3"));
        u.horizontalSlider_bright->setValue(77);
        QCOMPARE(u.label_bright->text(), QString("77"));
        // The value of the gain slider is shown in label_aver.
        u.horizontalSlider_gain->setValue(12);
        QCOMPARE(u.label_aver->text(), QString("12"));
        u.horizontalSlider_mountspeed->setValue(5);
        QCOMPARE(w.mountstepsize, 5);
        QCOMPARE(u.label_mountspeed->text(), QString("5"));
        u.pushButton_mountconnect->click();
        QCOMPARE(u.label_status->text(), QString("not yet implemented"));
        // Without a camera the click has to leave freeze as it was and say why in the status line.
        u.pushButton_freeze->click();
        QCOMPARE(u.label_status->text(), QString("no camera connected"));
        QVERIFY(!w.freeze);
        // Blanks at the ends and the exponent form are accepted: 2.5e-1 is 0.25. The comma in the
        // next text makes it invalid; the message appears and the last good period of 0.25 stays
        // in force.
        u.lineEdit_Ttimelaps->setText(" 2.5e-1 ");
        QCOMPARE(w.TLperiode.load(), 0.25);
        u.lineEdit_Ttimelaps->setText("2,5");
        QCOMPARE(u.label_status->text(), QString("invalid value"));
        QCOMPARE(w.TLperiode.load(), 0.25);
        // fullscreenmode starts true, so one click must leave it false.
        u.pushButton_screenmode->click();
        QVERIFY(!w.fullscreenmode && !w.videomin && w.recreatewin);
    }

    void refreshesBothPortListsWithTheSystemsPorts() {
        WindowFixture fx;
        camwin& w = fx.make();
        QStringList expected;
        for (const auto& port : QSerialPortInfo::availablePorts()) expected << port.portName();
        // Each button is tried with a stale entry in both lists. A handler that added ports
        // without clearing first, or that renewed just one list, would leave that entry behind. On
        // a machine without ports both lists must end empty.
        for (auto* refresh : {w.ui->pushButton_lamprefresh, w.ui->pushButton_mountrefresh}) {
            w.ui->comboBox_lampport->addItem("stale");
            w.ui->comboBox_mountport->addItem("stale");
            refresh->click();
            for (auto* list : {w.ui->comboBox_lampport, w.ui->comboBox_mountport}) {
                QStringList shown;
                for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
                QCOMPARE(shown, expected);
            }
        }
    }

    void dragsWithAnyMouseButton_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void dragsWithAnyMouseButton() {
        QFETCH(Qt::MouseButton, button);
        WindowFixture fx;
        camwin& w = fx.make();
        // The press stores the global position. Local coordinates would not do as a reference,
        // since the window moves along under the pointer.
        sendMouse(w, QEvent::MouseButtonPress, QPoint(300, 20), button);
        QCOMPARE(*w.oldPos, QPoint(300, 20));
        // The window moves by the step since the last event: (330, 60) - (300, 20) = (30, 40),
        // which takes it from (100, 10) to (130, 50).
        sendMouse(w, QEvent::MouseMove, QPoint(330, 60), button);
        QCOMPARE(w.pos(), QPoint(130, 50));
        // The step is now (-10, -10), giving (120, 40). This works because oldPos follows every
        // move; measured from the press, the step would be (20, 30) and the window would land on
        // (150, 80).
        sendMouse(w, QEvent::MouseMove, QPoint(320, 50), button);
        QCOMPARE(w.pos(), QPoint(120, 40));
        QCOMPARE(*w.oldPos, QPoint(320, 50));
    }

    void restoringAfterMinimisingAsksForANewLiveView() {
        WindowFixture fx;
        camwin& w = fx.make();
        // Starts out true, so it is cleared first; otherwise the check after the event would prove
        // nothing.
        w.recreatewin = false;
        w.ui->pushButton_mini->click();
        QVERIFY(w.videomin);
        // Sent by hand, so the result does not depend on how the platform restores windows. The
        // handler goes by videomin: the same event has an effect while it is set and none once it
        // is cleared.
        QEvent change(QEvent::WindowStateChange);
        QApplication::sendEvent(&w, &change);
        QVERIFY(w.recreatewin && !w.videomin);
        w.recreatewin = false;
        QApplication::sendEvent(&w, &change);  // without a hidden view nothing is asked
        QVERIFY(!w.recreatewin);
    }

    void generatorsGiveTheWholeStyleSheet_data() {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<int>("pressmode");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("icon button, idle")
            << "buttonstyle" << 0
            << "QPushButton {\n border: none;\n border-radius: 0px;\n\tbackground-color: rgb(90, "
               "90, 90);\n\tbackground-image: url(:/icons/pause.png);\n\tcolor: white;\n}\n \n "
               "QPushButton:hover {\n\tbackground-image: url(:/icons/pauseb.png);\n\tcolor: "
               "white;\n}\n \n QPushButton:pressed {\n background-color: rgb(130, 180, 230);\n "
               "color: white;\n}";
        // Differs from the idle sheet in the normal background colour alone; hovering and pressing
        // look the same in both modes.
        QTest::newRow("icon button, active")
            << "buttonstyle" << 1
            << "QPushButton {\n border: none;\n border-radius: 0px;\n\tbackground-color: rgb(100, "
               "150, 200);\n\tbackground-image: url(:/icons/pause.png);\n\tcolor: white;\n}\n \n "
               "QPushButton:hover {\n\tbackground-image: url(:/icons/pauseb.png);\n\tcolor: "
               "white;\n}\n \n QPushButton:pressed {\n background-color: rgb(130, 180, 230);\n "
               "color: white;\n}";
        // Idle, this button also turns dark red under the pointer. The active sheet has no
        // background colour in its hover rule, so there the normal red of rgb(180, 0, 0) stays.
        QTest::newRow("record button, idle")
            << "buttonstyleREC" << 0
            << "QPushButton {\n border: none;\n border-radius: 0px;\n\tbackground-color: rgb(90, "
               "90, 90);\n\tbackground-image: url(:/icons/pause.png);\n\tcolor: white;\n}\n \n "
               "QPushButton:hover {\n\tbackground-image: url(:/icons/pauseb.png);\n\tcolor: "
               "white;\n background-color: rgb(155, 0, 0);\n}\n \n QPushButton:pressed {\n "
               "background-color: rgb(255, 0, 0);\n color: white;\n}";
        QTest::newRow("record button, active")
            << "buttonstyleREC" << 1
            << "QPushButton {\n border: none;\n border-radius: 0px;\n\tbackground-color: rgb(180, "
               "0, 0);\n\tbackground-image: url(:/icons/pause.png);\n\tcolor: white;\n}\n \n "
               "QPushButton:hover {\n\tbackground-image: url(:/icons/pauseb.png);\n\tcolor: "
               "white;\n}\n \n QPushButton:pressed {\n background-color: rgb(255, 0, 0);\n color: "
               "white;\n}";
        QTest::newRow("text button, idle")
            << "buttonstylenoImage" << 0
            << "QPushButton {\n border: none;\n border-radius: 0px;\n\tfont: 75 10pt \"MS Shell "
               "Dlg 2\";\n background-color: rgb(90, 90, 90);\n color: rgb(220, 220, 220);\n}\n "
               "\n QPushButton:hover {\n color: white;\n}\n \n QPushButton:pressed {\n "
               "background-color: rgb(130, 180, 230);\n color: white;\n}";
        // Besides the background colour, the white space differs from the idle sheet, such as two
        // blanks instead of a tab before the font. The expected texts must be kept apart and not
        // derived from one another.
        QTest::newRow("text button, active")
            << "buttonstylenoImage" << 1
            << "QPushButton {\n border: none;\n border-radius: 0px;\n  font: 75 10pt \"MS Shell "
               "Dlg 2\";\n background-color: rgb(100, 150, 200);\n\tcolor: rgb(220, 220, "
               "220);\n}\n \n QPushButton:hover {\n\tcolor: white;\n}\n \n QPushButton:pressed "
               "{\n background-color: rgb(130, 180, 230);\n color: white;\n}";
    }
    void generatorsGiveTheWholeStyleSheet() {
        QFETCH(QString, generator);
        QFETCH(int, pressmode);
        QFETCH(QString, sheet);
        WindowFixture fx;
        camwin& w = fx.make();
        // The table names the method as text. A name other than the first two selects
        // buttonstylenoImage, which takes no file names.
        const QString made =
            generator == "buttonstyle"      ? w.buttonstyle("pause.png", "pauseb.png", pressmode)
            : generator == "buttonstyleREC" ? w.buttonstyleREC("pause.png", "pauseb.png", pressmode)
                                            : w.buttonstylenoImage(pressmode);
        QCOMPARE(made, sheet);
        // File names go in unchanged, whatever they are.
        if (generator != "buttonstylenoImage") {
            // Neither name belongs to an icon known to the test: the generators put the text
            // behind :/icons/ without looking for the file.
            const QString other = generator == "buttonstyle"
                                      ? w.buttonstyle("no such.png", "x", pressmode)
                                      : w.buttonstyleREC("no such.png", "x", pressmode);
            QVERIFY(other.contains("url(:/icons/no such.png)"));
            QVERIFY(other.contains("url(:/icons/x)"));
        }
    }

    void exitButtonClosesTheWindowWithoutAMessage() {
        WindowFixture fx;
        camwin& w = fx.make();
        const QString before = w.ui->label_status->text();
        w.runcam = true;  // the exit stops the loop whether or not a camera ever opened
        w.ui->pushButton_exit->click();
        // The window and its widgets are still read after the click, so closing may hide the
        // window but must not delete it on the way.
        QVERIFY(!w.isVisible());
        QVERIFY(!w.runcam);
        QCOMPARE(w.ui->label_status->text(), before);
    }
};

// Creates the QApplication that widgets need before a test runs. The .moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestCamwinWindow)
#include "tst_camwin_window.moc"
