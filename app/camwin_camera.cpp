// The camera and the live view: discovery, connection, the capture loop and the controls
// around the live-view window.

#include <QThread>

#include <chrono>
#include <string>

#include "camwin.h"
#include "ui_camcom_gui.h"

namespace {

using namespace std::chrono_literals;

const std::string liveviewname = "live-view";
constexpr int escapekey = 27;
// How long the loop keeps trying a camera that stopped delivering before it gives up.
constexpr auto camerapatience = 2s;
// How long one take waits for the capture thread's next frame (a slow camera's exposure).
constexpr auto takepatience = 1000ms;

}  // namespace

// --- discovery ---

void camwin::scancam() {
    ui->comboBox_camport->setEnabled(false);
    ui->pushButton_comconnect->setEnabled(false);
    ui->pushButton_comrefresh->setEnabled(false);
    // Written directly and painted at once: the text stays until the scan ends.
    ui->label_status->setText(QStringLiteral("scanning camera sources"));
    ui->label_status->repaint();
    // The widgets stay disabled until the last scan handed its end over, so that one has
    // finished or is just returning.
    if (scanthread.joinable()) scanthread.join();
    scanthread = std::thread([this] { returnCameraIndexes(); });
}

void camwin::returnCameraIndexes() {
    QStringList found;
    // Stops at the first index that does not open (and at exit); every probe is released
    // before the next index is opened.
    for (int index = 0; !closing; ++index) {
        std::unique_ptr<devices::CameraDevice> probe = devicefactory->camera();
        probe->open(index);
        if (!probe->isOpened()) break;
        cv::Mat frame;
        if (probe->read(frame)) found << QString::number(index);
        probe->release();
    }
    ingui([this, found] {
        ui->comboBox_camport->clear();
        ui->comboBox_camport->addItems(found);
        camindexfound = found;
        ui->comboBox_camport->setEnabled(true);
        ui->pushButton_comconnect->setEnabled(true);
        ui->pushButton_comrefresh->setEnabled(true);
        resetstatus();
    });
}

// --- connection ---

void camwin::launchcamconnect() {
    if (vidrec) recordvid();
    if (ui->comboBox_camport->currentIndex() < 0) {
        statusmessage(QStringLiteral("no camera port"));
        return;
    }
    const bool connecting = ui->pushButton_comconnect->text() == QStringLiteral("connect");
    {
        // The task's branch and camera are taken here, where the widgets live.
        std::lock_guard lock(requestmutex);
        camrequests.push_back({connecting, ui->comboBox_camport->currentText().toInt()});
    }
    // The task disables it too, but only once it runs: a second click meanwhile must not
    // start a second connect.
    if (connecting) ui->pushButton_comconnect->setEnabled(false);
    auto* task = new Camconnect(this);  // the pool deletes it when its run returns
    camlaunchworker = task;
    starttask(task);
}

void camwin::connect2cam() {
    // A second press during a disconnect's quarter second waits for it, so the presses take
    // effect in their order.
    std::lock_guard serial(connectmutex);
    CamRequest request;
    {
        std::lock_guard lock(requestmutex);
        if (camrequests.empty()) return;
        request = camrequests.front();
        camrequests.pop_front();
    }
    if (request.connect) {
        connectcamera(request.index);
    } else {
        disconnectcamera();
    }
}

void camwin::connectcamera(int index) {
    {
        // One capture loop at a time: a connect left over beside a running one does nothing,
        // and so does one that the pool starts only after the window began to close (the
        // exit has already waited for every loop). The loop counts as running from here on,
        // so that the check and the set are one step; every return before the loop starts
        // clears it again.
        std::lock_guard lock(loopmutex);
        if (looprunning || closing) return;
        looprunning = true;
    }
    ingui([this] {
        ui->pushButton_comconnect->setEnabled(false);
        ui->pushButton_comrefresh->setEnabled(false);
        ui->comboBox_camport->setEnabled(false);
    });
    messageemitter->sendmessage(QStringLiteral("connecting to camera"));
    bool opened = false;
    {
        std::lock_guard lock(cammutex);
        capture.reset();  // it reads the camera that goes now
        mycam = devicefactory->camera();
        mycam->open(index);
        cameraindex = index;
        opened = mycam->isOpened();
    }
    ingui([this] { ui->pushButton_comconnect->setText(QStringLiteral("disconnect")); });

    if (!opened) {
        messageemitter->sendmessage(QStringLiteral("failed"));
        ingui([this] {
            ui->pushButton_comconnect->setEnabled(true);
            ui->pushButton_comrefresh->setEnabled(true);
            ui->comboBox_camport->setEnabled(true);
            ui->pushButton_comconnect->setText(QStringLiteral("connect"));
        });
        endloop();
        return;
    }

    std::array<int, 2> desired;
    {
        std::lock_guard lock(geometrymutex);
        desired = resolutiondesired;
    }
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(cammutex);
        mycam->set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
        mycam->set(cv::CAP_PROP_FRAME_WIDTH, desired[0]);
        mycam->set(cv::CAP_PROP_FRAME_HEIGHT, desired[1]);
        mycam->set(cv::CAP_PROP_AUTO_WB, 0.75);
        mycam->set(cv::CAP_PROP_AUTO_EXPOSURE, 0.25);
        mycam->set(cv::CAP_PROP_FPS, 30);
        // A mode chosen before (the selector, --camera-mode) replaces the start mode.
        applywantedmode();
        height = static_cast<int>(mycam->get(cv::CAP_PROP_FRAME_HEIGHT));
        width = static_cast<int>(mycam->get(cv::CAP_PROP_FRAME_WIDTH));
    }
    takeframesize(width, height);

    runcam = true;
    // Checked after runcam is raised: an exit that came first is seen here, and one that
    // comes later clears runcam again, so no loop outlives the window.
    if (closing) {
        runcam = false;
        endloop();
        return;
    }

    // The sliders' values as the GUI thread last published them; their labels follow there.
    const WidgetSnapshot now = widgets();
    {
        std::lock_guard lock(cammutex);
        mycam->set(cv::CAP_PROP_EXPOSURE, now.exposure);
        mycam->set(cv::CAP_PROP_BRIGHTNESS, now.brightness);
        mycam->set(cv::CAP_PROP_GAIN, now.gain);
        notecamerafacts();
    }
    ingui([this, now] {
        ui->label_exposure->setText(QString::number(now.exposure));
        ui->label_bright->setText(QString::number(now.brightness));
        ui->label_aver->setText(QString::number(now.gain));
    });
    {
        std::lock_guard lock(cammutex);
        std::vector<devices::CameraMode> modes = mycam->modes();
        const devices::CameraMode running = mycam->mode();
        ingui([this, modes = std::move(modes), running]() mutable {
            showcameramodes(std::move(modes), running);
        });
        capture = std::make_unique<devices::CaptureThread>(*mycam);
        capture->start();
    }

    auto* task = new CamreadWorker(this);  // the pool deletes it when the loop returns
    camreadworker = task;
    ingui([this] { ui->pushButton_comconnect->setEnabled(true); });
    starttask(task);
    messageemitter->sendmessage(QStringLiteral("camera connected"));
}

void camwin::disconnectcamera() {
    runcam = false;
    std::this_thread::sleep_for(250ms);
    ingui([this] {
        ui->pushButton_comconnect->setText(QStringLiteral("connect"));
        ui->pushButton_comconnect->setEnabled(true);
        ui->pushButton_comrefresh->setEnabled(true);
        ui->comboBox_camport->setEnabled(true);
        // The mode selector gives "refresh" its place back.
        cammode->hide();
        ui->pushButton_comrefresh->show();
    });
    messageemitter->sendmessage(QStringLiteral("disconnected from camera"));
    // The quarter second is the loop's time to leave; a pass still running is waited for,
    // so that the camera never goes from under a read.
    waitforloop();
    std::lock_guard lock(cammutex);
    if (capture) capture->stop();
    if (mycam) mycam->release();
}

void camwin::waitforloop() {
    std::unique_lock lock(loopmutex);
    loopended.wait(lock, [this] { return !looprunning; });
}

void camwin::endloop() {
    // Notified under the lock: the waiter may destroy the window as soon as it sees the
    // loop ended, so nothing may touch the window after the lock is let go. An exit that
    // waits for this loop goes on from the GUI thread's queue.
    std::lock_guard lock(loopmutex);
    looprunning = false;
    if (exitwaiting) {
        exitwaiting = false;
        ingui([this] { closeSW(); });
    }
    loopended.notify_all();
}

bool camwin::loopruns() const {
    std::lock_guard lock(loopmutex);
    return looprunning;
}

bool camwin::hascamera() const {
    std::lock_guard lock(cammutex);
    return mycam != nullptr;
}

devices::CaptureThread::Counts camwin::capturecounts() const {
    std::lock_guard lock(cammutex);
    return capture ? capture->counts() : devices::CaptureThread::Counts{};
}

void camwin::stopcamera() {
    closing = true;
    runcam = false;
    waitforloop();
    finishrecording();
    std::lock_guard lock(cammutex);
    if (capture) capture->stop();
    if (mycam) mycam->release();
}

// --- the capture loop ---

camwin::ReadResult camwin::readframe(cv::Mat& frame, devices::FrameStamp& stamp) {
    auto giveup = std::chrono::steady_clock::now() + camerapatience;
    devices::CaptureThread* source = nullptr;
    {
        std::lock_guard lock(cammutex);
        source = capture.get();
    }
    for (;;) {
        // The capture thread's newest frame, waited for as a camera's read waits.
        if (source && source->takeNewest(frame, &stamp, takepatience)) {
            std::lock_guard lock(geometrymutex);
            rawsize = frame.size();
            rawtype = frame.type();
            return ReadResult::frame;
        }
        // A camera between two modes is not lost: its patience starts when it runs again.
        if (switchingmode) giveup = std::chrono::steady_clock::now() + camerapatience;
        if (std::chrono::steady_clock::now() >= giveup) return ReadResult::lost;
        // A short pause between tries, in which the window's keys and clicks still count.
        if (liveview->waitKey(50) == escapekey) return ReadResult::escape;
        if (!runcam) return ReadResult::stopped;
    }
}

void camwin::camreadupdate() {
    imaging::RunningMean mean;        // this run's averaging buffers
    cv::Mat frozen;                   // what a frozen view shows: a raw or a mean frame
    devices::FrameStamp frozenstamp;  // when the camera captured it (the newest frame of a mean)
    ReadResult ended = ReadResult::stopped;
    const auto callback = [this](int event, int x, int y, int flags, void* params) {
        if (aidsmouse(event, x, y, flags)) return;  // a Shift+drag of the focus region
        mousemove_event(event, x, y, flags, params);
    };
    resetbestfocus();  // a new run may be another camera

    while (runcam) {
        if (recreatewin) {
            std::array<int, 2> win;
            std::array<int, 2> pos;
            {
                std::lock_guard lock(geometrymutex);
                win = screenwin;
                pos = screenpos;
            }
            liveview->namedWindow(liveviewname, devices::WINDOW_NORMAL);
            liveview->resizeWindow(liveviewname, win[0], win[1]);
            liveview->moveWindow(liveviewname, pos[0], pos[1]);
            if (fullscreenmode) {
                liveview->setWindowProperty(liveviewname, devices::WND_PROP_FULLSCREEN,
                                            devices::WINDOW_FULLSCREEN);
            }
            recreatewin = false;
            ended = readframe(frozen, frozenstamp);
            if (ended != ReadResult::frame) break;
        }

        cv::Mat frame;
        devices::FrameStamp stamp;
        if (!freeze) {
            ended = readframe(frame, stamp);
            if (ended != ReadResult::frame) break;
            if (averagemode) frame = averagestep(frame, mean);
            frozen = frame;
            frozenstamp = stamp;
        } else {
            frame = frozen;
            stamp = frozenstamp;
        }
        // What this pass is made with, taken as its frame comes: for the records of a still
        // of it or a video that it goes into. Its time is the frame's capture time.
        PassState made = passstate();
        made.wall = stamp.utc;
        made.captured = stamp.steady;
        made.aids = aidsstep(frame);  // histogram and focus of the frame as it came
        auto state = std::make_shared<const PassState>(std::move(made));
        devices::Overlay aidsshown = aidsoverlay(state->aids);

        double fps = 0.0;
        {
            std::lock_guard lock(cammutex);
            if (mycam) fps = mycam->get(cv::CAP_PROP_FPS);
        }
        // Processing makes a frame of its own, so nothing drawn below reaches the frozen one.
        cv::Mat finished = grayscalestep(imagemani(frame));
        overlaystep(finished, fps);
        auto done = std::make_shared<const cv::Mat>(std::move(finished));
        keepframe(done, state);
        writestep(done, std::move(state));

        if (!videomin && !recreatewin) {
            liveview->imshow(liveviewname, *done, std::move(aidsshown));
            liveview->setMouseCallback(liveviewname, callback);
        } else {
            liveview->destroyAllWindows();
        }
        ++passes;
        const int key = liveview->waitKey(10);
        if (key == escapekey) {
            ended = ReadResult::escape;
            break;
        }
        aidskey(key);
    }

    {
        // The frames this run took go with it, the frozen one last.
        std::lock_guard lock(cammutex);
        if (capture) capture->doneWithTaken();
    }
    frozen.release();
    recreatewin = true;
    liveview->destroyWindow(liveviewname);
    if (ended == ReadResult::lost) {
        // The camera stays as it is, so that "disconnect" and a new connect work; the last
        // finished frame stays for stills.
        finishrecording();
        messageemitter->sendmessage(QStringLiteral("camera lost"));
    }
    endloop();  // the last use of the window
}

void camwin::keepframe(std::shared_ptr<const cv::Mat> frame,
                       std::shared_ptr<const PassState> state) {
    std::lock_guard lock(framemutex);
    framesave = std::move(frame);
    framesavestate = std::move(state);
}

std::shared_ptr<const cv::Mat> camwin::lastframe() const {
    std::lock_guard lock(framemutex);
    return framesave;
}

// --- sliders ---

void camwin::setcameraproperty(int property, int value) {
    if (!runcam) return;
    std::lock_guard lock(cammutex);
    if (mycam && mycam->isOpened()) {
        mycam->set(property, value);
        if (property == cv::CAP_PROP_EXPOSURE) notecamerafacts();
    }
}

void camwin::notecamerafacts() {
    CameraFacts facts{QString::fromStdString(mycam->model()), mycam->exposureSeconds(),
                      QString::fromStdString(mycam->name()), mycam->mode()};
    std::lock_guard lock(camfactsmutex);
    camfacts = std::move(facts);
}

void camwin::setexposuretime() {
    const int value = ui->horizontalSlider_exposure->value();
    ui->label_exposure->setText(QString::number(value));
    setcameraproperty(cv::CAP_PROP_EXPOSURE, value);
}

void camwin::setbrightness() {
    const int value = ui->horizontalSlider_bright->value();
    ui->label_bright->setText(QString::number(value));
    setcameraproperty(cv::CAP_PROP_BRIGHTNESS, value);
}

void camwin::setgain() {
    const int value = ui->horizontalSlider_gain->value();
    ui->label_aver->setText(QString::number(value));
    setcameraproperty(cv::CAP_PROP_GAIN, value);
}

// --- freeze and the live-view window ---

void camwin::togglefreeeze() {
    if (!runcam) {
        runingui([this] { statusmessage(QStringLiteral("no camera connected")); });
        return;
    }
    // A click and the averaging auto-stop may toggle at the same moment: the swap never loses
    // either. The look is set on the GUI thread from the flag as it stands then, so that
    // the last look set always matches the flag, whichever toggle's look comes last.
    bool was = freeze.load();
    while (!freeze.compare_exchange_weak(was, !was)) {
    }
    runingui([this] {
        ui->pushButton_freeze->setStyleSheet(freeze ? buttonstyle("play.png", "playb.png", 1)
                                                    : buttonstyle("pause.png", "pauseb.png", 0));
    });
}

void camwin::keepwindowpos() {
    // Only a shown, windowed live view is remembered; a missing window counts as hidden.
    if (liveview->getWindowProperty(liveviewname, devices::WND_PROP_VISIBLE) > 0 &&
        !fullscreenmode) {
        const cv::Rect area = liveview->getWindowImageRect(liveviewname);
        std::lock_guard lock(geometrymutex);
        screenwin = {area.width, area.height};
        // The fixed frame of a window on the program's home system: 8 at the side, 31 above.
        screenpos = {area.x - 8, area.y - 31};
    }
}

camwin::Geometry camwin::geometry() const {
    std::lock_guard lock(geometrymutex);
    return {resolutiondesired, resolution, screenwin, screenpos};
}

void camwin::takeframesize(int width, int height) {
    std::lock_guard lock(geometrymutex);
    resolution = {width, height};
    screenwin = {width, height};
}

void camwin::minimize() {
    keepwindowpos();
    showMinimized();
    videomin = true;
}

void camwin::fullscreentoggle() {
    keepwindowpos();
    videomin = true;
    fullscreenmode = !fullscreenmode;
    // The loop takes the live view away meanwhile and builds it anew in the other mode.
    QThread::msleep(50);
    videomin = false;
    recreatewin = true;
}
