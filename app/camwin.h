#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "devices/camera.h"
#include "devices/devicefactory.h"
#include "devices/liveview.h"
#include "devices/serialline.h"
#include "devices/videorecorder.h"
#include "hostwindow.h"
#include "imaging/processing.h"
#include "imaging/runningmean.h"
#include "statusemitter.h"
#include "workerclass.h"

class QPushButton;
class QSerialPort;
class Ui_camcom_mainwin;  // the form, made by uic; included where its widgets are used

// A point that two threads share, written and read whole: x and y in one atomic word, so
// that no reader ever pairs the x of one position with the y of another.
class SharedPoint {
public:
    cv::Point load() const {
        const std::uint64_t v = bits.load();
        return {static_cast<std::int32_t>(v >> 32), static_cast<std::int32_t>(v)};
    }
    void store(cv::Point p) {
        bits.store(std::uint64_t{static_cast<std::uint32_t>(p.x)} << 32 |
                   static_cast<std::uint32_t>(p.y));
    }

private:
    std::atomic<std::uint64_t> bits{0};
};

// The control window: the one long-lived object. It owns the form, the state that every
// operation reads and writes, the devices and the background tasks. Its methods read
// widgets, update fields, call the pure frame and format functions and report status.
//
// Threads: the GUI thread runs every handler; the window's pool runs the connect tasks and
// the capture loop. Fields the capture loop shares with the GUI thread are atomic or held
// under the mutex named beside them.
class camwin : public QMainWindow, public TaskHost {
    Q_OBJECT

public:
    camwin(int interfacenr, HostWindow* host, QWidget* parent = nullptr,
           Qt::WindowFlags flags = {});
    ~camwin() override;

    // --- window, status line and tasks ---
    void closeSW();
    void statusmessage(const QString& text);
    void resetstatus();
    // Hands a widget change made on another thread to the GUI thread, queued and in order.
    void ingui(std::function<void()> change);
    // Starts a task on the pool, with everything written before handed over to it.
    void starttask(QRunnable* task);
    QString buttonstyle(const QString& image, const QString& imagehover, int pressmode) const;
    QString buttonstylenoImage(int pressmode) const;
    QString buttonstyleREC(const QString& image, const QString& imagehover, int pressmode) const;

    // --- panels and modes ---
    void gotomicmode();
    void gototelmode();
    void gotoinfomode();
    void opensettings();
    void imagepara();
    void setmodestofalse();
    void menusetup();

    // --- camera and live view ---
    void scancam();
    // The scan thread's probe of the indexes 0, 1, ... up to the first that does not open.
    void returnCameraIndexes();
    void launchcamconnect();
    void connect2cam() override;
    void camreadupdate() override;
    // At exit: stops the capture loop, waits for it, finishes a recording and only then
    // releases the camera. Never waits on the GUI thread, so it may run there.
    void stopcamera();
    void setexposuretime();
    void setbrightness();
    void setgain();
    void togglefreeeze();
    void minimize();
    void fullscreentoggle();
    void keepwindowpos();

    // --- what the capture loop needs of the widgets ---
    // Taken by the GUI thread from the widgets whenever one of them changes, and read whole
    // by the capture loop, which reads no widget itself.
    struct WidgetSnapshot {
        imaging::ProcessingSettings processing;  // the check boxes; the values come apart
        bool grayscale = false;
        bool imginfo = false;
        int exposure = 0;
        int brightness = 0;
        int gain = 0;
        std::optional<double> pxlen;  // the pixel length field, empty when unreadable
        bool timelapse = false;       // "activate timelapse", read by the write step
    };
    void publishwidgets();
    WidgetSnapshot widgets() const;

    // --- processing and averaging ---
    // Processes one frame with the controls as they stand; always a frame of its own.
    cv::Mat imagemani(const cv::Mat& frame);
    // The gray-scale step after processing: one channel when "grayscale" is ticked.
    cv::Mat grayscalestep(const cv::Mat& frame) const;
    void setlightness();
    void setsaturation();
    void setcontrast();
    // One averaging pass of the capture loop: takes the frame just read, returns the mean
    // and freezes the view when the count is reached for the first time.
    cv::Mat averagestep(const cv::Mat& frame, imaging::RunningMean& mean);
    void averager();
    void checkframeaveragenumber();
    // Whether n frames like this one fit in the memory set aside for averaging.
    bool averagefits(const cv::Mat& frame, int n) const;
    // The count step of an averaging pass that began at count k: the count moves on from k
    // (from 0 when the pass started afresh) unless the GUI thread changed it meanwhile, which
    // then stands. Returns whether this pass reached n.
    static bool advancecount(std::atomic<int>& count, int k, bool restarted, int n);

    // --- overlay and measurement ---
    // Draws the information block and the measuring line into the finished frame.
    void overlaystep(cv::Mat& frame, double fps);
    void mousemove_event(int event, int x, int y, int flags, void* params);
    void measure();
    void objselect();
    void telselect();

    // --- output ---
    bool checksavefolder(int mode);
    void browsefiles();
    void clicksaveimg();
    void recordvid();
    void checkTperiod();
    // The capture loop's write step, with the pass's finished frame.
    void writestep(const std::shared_ptr<const cv::Mat>& frame);
    // Finishes a running recording without the GUI's waits: at exit and when the camera
    // stops delivering.
    void finishrecording();

    // --- lamp and mount ---
    void portscan();
    void launchcomconnect();
    void connect2com() override;
    // The disconnect sequence; runs `then` once it has ended, whether or not the lamp took it.
    void closecom(std::function<void()> then = {});
    void setillumode();
    void setilluintens();
    void mountconnect();
    void setmountstepsize();

    // --- tables and settings ---
    void getdatabase();
    void writesettings();
    void loadsettings();

    // --- the state record ---

    static constexpr std::array<int, 2> camerasize{3840, 2160};  // asked of every camera
    static constexpr int handoverms = 250;    // between stopping a user of a device and its release
    static constexpr int nextwindowdy = 286;  // how far below this one the host's next window opens

    // form and host
    std::unique_ptr<Ui_camcom_mainwin> ui;
    int interfacennr = 0;                     // the host's number for this window; kept, never read
    HostWindow* parentwin = nullptr;          // lends and keeps the next window's position
    devices::Handoff* guihandoff = nullptr;   // runs other threads' widget changes, in order
    Statusemitter* messageemitter = nullptr;  // the status channel
    std::unique_ptr<QThreadPool> threadpool;  // runs the connect tasks and the capture loop
    std::optional<QPoint> oldPos;             // last global mouse position while dragging
    static constexpr int statusclearms = 3000;  // how long a status text stays
    int statuslifetime = statusclearms;         // the same for this window; tests shorten it

    // panels and modes (GUI thread only, but for measurescale)
    std::array<int, 4> windowsizeY{360, 526, 756, 596};  // no mode/panel, mode, both, panel
    std::array<int, 2> frame4pos{295, 460};              // y of the toolbar without and with a mode
    std::array<int, 2> menu2pos{350, 510};  // y of the settings stack without and with a mode
    bool settingsopen = false;
    bool imageparaopen = false;
    bool micmode = false;
    bool telmode = false;
    bool infomode = false;
    std::atomic<int> measurescale{0};  // 0 pixels, 1 micrometres, 2 angle; read by the loop

    // camera and live view
    std::atomic<bool> runcam{false};  // a camera is connected and its loop is to run
    std::mutex cammutex;              // serialises property sets with frame reads on mycam
    std::shared_ptr<devices::DeviceFactory> devicefactory;  // real or simulated devices
    std::unique_ptr<devices::CameraDevice> mycam;           // the opened camera, under cammutex
    QStringList camindexfound{"0"};
    std::mutex geometrymutex;  // guards resolutiondesired, resolution, screenwin, screenpos
    std::array<int, 2> resolutiondesired{camerasize};
    std::array<int, 2> resolution{camerasize};
    std::array<int, 2> screenwin{camerasize};
    std::array<int, 2> screenpos{0, 0};
    std::atomic<bool> fullscreenmode{true};
    std::atomic<bool> recreatewin{true};
    std::atomic<bool> videomin{false};
    std::atomic<bool> freeze{false};
    std::mutex framemutex;  // guards the framesave pointer (the frame itself never changes)
    std::shared_ptr<const cv::Mat> framesave;
    // The last tasks started, observed only: the pool owns each and deletes it when its run
    // returns, so these are never dereferenced.
    Camconnect* camlaunchworker = nullptr;
    CamreadWorker* camreadworker = nullptr;
    std::unique_ptr<devices::LiveView> liveview;  // the live-view windows, on the GUI thread
    std::thread scanthread;                       // the last camera scan; joined before the next
    std::atomic<bool> closing{false};             // the window is going: start no capture loop
    std::mutex loopmutex;                         // guards looprunning
    std::condition_variable loopended;
    bool looprunning = false;              // a capture loop was started and has not ended
    std::atomic<std::uint64_t> passes{0};  // passes finished by the capture loops, all told
    // A press of the connect button, taken on the GUI thread for its task.
    struct CamRequest {
        bool connect = true;  // the button read "connect"
        int index = 0;        // the selector's camera
    };
    std::mutex requestmutex;  // guards camrequests
    std::deque<CamRequest> camrequests;
    std::mutex connectmutex;           // one connect or disconnect at a time, in the order pressed
    mutable std::mutex snapshotmutex;  // guards widgetsnapshot
    WidgetSnapshot widgetsnapshot;

    // processing
    std::atomic<double> lightness{1.0};
    std::atomic<double> saturation{1.0};
    std::atomic<double> contrast{2.0};
    std::atomic<int> contrast2{8};
    imaging::FrameProcessor processor;  // the capture loop's buffers for imagemani

    // averaging
    std::atomic<bool> averagemode{false};
    std::atomic<int> avID{0};
    std::atomic<int> averagenum{20};
    std::uint64_t averagememory = 0;  // bytes the frames to average may take; 0: half the RAM

    // measurement
    // measureID changes by compare-and-swap only: a click and the measure button may meet.
    std::atomic<int> measureID{0};  // 0 off, 1 first point next, 2 line follows, 3 done
    SharedPoint cursorlive;         // (cursorxlive, cursorylive): the mouse over the live view
    SharedPoint cursor0;            // (cursorx0, cursory0): the first point
    SharedPoint cursor1;            // (cursorx1, cursory1): the second point
    std::atomic<int> objID{0};
    std::atomic<int> telID{0};

    // reference tables, built once at start-up and only read afterwards
    QStringList micobjnames;
    std::vector<double> micobjmags;
    QStringList telnames;
    std::vector<double> telfocal;

    // output
    std::atomic<bool> vidrec{false};  // a recording runs; the loop's write step feeds it
    std::mutex videomutex;            // guards the videoout pointer (and vidrec beside it)
    std::shared_ptr<devices::VideoRecorder> videoout;  // the running recording's writer
    std::atomic<double> TLperiode{1.0};                // time-lapse period, seconds
    std::atomic<double> vidtime1{0.0};  // wall-clock time of the last time-lapse frame

    // lamp and mount
    // the lamp's serial line; its port lives on a thread of its own and is handed work
    std::unique_ptr<devices::SerialLine> ser = std::make_unique<devices::SerialLine>();
    Lampconnect* comlaunchworker = nullptr;  // the last connect task; the pool owns and deletes it
    QString lampportname;  // the port the connect task opens; set before the task starts
    QStringList illumodes;
    int mountstepsize = 3;
    double campxsize = 2.8;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void connecthandlers();
    void connectsnapshot();
    void connectcamera(int index);
    void disconnectcamera();
    void waitforloop();
    enum class ReadResult { frame, lost, stopped, escape };
    // Reads the next frame, trying again for a short while when none comes.
    ReadResult readframe(cv::Mat& frame);
    // Opens the mode behind `open` (closing any other) or, when it is open, closes it.
    void togglemode(bool& open, int scale, int page, QPushButton* button,
                    const QString& activelook);
    // Opens or closes the settings panel page behind `open`, with its button's look.
    void togglepanel(bool& open, int page, QPushButton* button, const QString& image,
                     const QString& imagehover);
};
