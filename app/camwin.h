#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <chrono>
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
#include "devices/cameramode.h"
#include "devices/capturethread.h"
#include "devices/devicefactory.h"
#include "devices/liveview.h"
#include "devices/recorder.h"
#include "devices/serialline.h"
#include "devices/videorecorder.h"
#include "formats/measurementlog.h"
#include "formats/picturerecord.h"
#include "hostwindow.h"
#include "imaging/aids.h"
#include "imaging/processing.h"
#include "imaging/runningmean.h"
#include "statusemitter.h"
#include "workerclass.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSerialPort;
class QTimer;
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
// Threads. Each method below is tagged with the thread that runs it:
//   GUI   the window's own thread: every handler, the constructor and the destructor;
//   loop  the capture loop, on a pool thread for as long as a camera runs;
//   pool  a connect or disconnect task on the window's pool;
//   scan  the camera scan's own thread;
//   any   whichever thread calls it (safe from each of the above).
// Widgets are touched on the GUI thread only; other threads hand their changes over with
// ingui. Public fields that the loop shares with the GUI thread are atomic, or set by the
// constructor before any other thread starts and never changed (liveview, the tables);
// everything else the threads share is private, under the lock named beside it. The GUI
// thread waits for the loop only in the fixed waits and in the destructor.
class camwin : public QMainWindow, public TaskHost {
    Q_OBJECT

public:
    camwin(int interfacenr, HostWindow* host, QWidget* parent = nullptr,
           Qt::WindowFlags flags = {});  // GUI
    ~camwin() override;                  // GUI

    // --- window, status line and tasks ---
    void closeSW();                           // GUI
    void statusmessage(const QString& text);  // GUI
    void resetstatus();                       // GUI
    // Hands a widget change made on another thread to the GUI thread, queued and in order.
    void ingui(std::function<void()> change);  // any
    // Runs a widget change at once when called on the GUI thread; hands it over like ingui
    // from any other.
    void runingui(std::function<void()> change);  // any
    // Starts a task on the pool, with everything written before handed over to it.
    void starttask(QRunnable* task);  // GUI, pool
    QString buttonstyle(const QString& image, const QString& imagehover,
                        int pressmode) const;         // any
    QString buttonstylenoImage(int pressmode) const;  // any
    QString buttonstyleREC(const QString& image, const QString& imagehover,
                           int pressmode) const;  // any

    // --- panels and modes ---
    void gotomicmode();      // GUI
    void gototelmode();      // GUI
    void gotoinfomode();     // GUI
    void opensettings();     // GUI
    void imagepara();        // GUI
    void setmodestofalse();  // GUI
    void menusetup();        // GUI

    // --- camera and live view ---
    void scancam();  // GUI
    // The scan thread's probe of the indexes 0, 1, ... up to the first that does not open.
    void returnCameraIndexes();     // scan
    void launchcamconnect();        // GUI
    void connect2cam() override;    // pool
    void camreadupdate() override;  // loop
    // At the window's end: stops the capture loop, waits for it however long its last pass
    // takes, finishes a recording and only then releases the camera. Only for the destructor,
    // after the event loop: the exit button (closeSW) goes on once the loop has ended
    // instead of waiting for it.
    void stopcamera();        // GUI
    void setexposuretime();   // GUI
    void setbrightness();     // GUI
    void setgain();           // GUI
    void togglefreeeze();     // GUI, loop (the averaging auto-stop)
    void minimize();          // GUI
    void fullscreentoggle();  // GUI
    void keepwindowpos();     // GUI

    // What one pass of the capture loop was made with, kept beside its frame for the record
    // of a still or a video. Taken on the loop's thread from its own snapshot and fields.
    struct PassState;
    // The pass's finished frame becomes framesave, the frame a still takes, with what it was
    // made with (none: the still counts as made when it is taken).
    void keepframe(std::shared_ptr<const cv::Mat> frame,
                   std::shared_ptr<const PassState> state = {});  // loop
    // The camera's frame size as a connect found it: resolution, and the live view's size.
    void takeframesize(int width, int height);  // pool

    // The state the threads share, each read whole under its lock (tests read it here too).
    bool loopruns() const;                             // any: a capture loop runs
    std::shared_ptr<const cv::Mat> lastframe() const;  // any: framesave
    bool hascamera() const;  // any: a connect has made a camera device (mycam)
    // any: what the capture thread has counted since the last connect (none before one)
    devices::CaptureThread::Counts capturecounts() const;
    std::shared_ptr<const devices::Recorder> recorder() const;  // any: videoout, or none
    struct Geometry {
        std::array<int, 2> resolutiondesired;
        std::array<int, 2> resolution;
        std::array<int, 2> screenwin;
        std::array<int, 2> screenpos;
    };
    Geometry geometry() const;  // any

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
        QString pxlentext;            // the pixel length field as typed, for the records
        bool histogram = false;       // "histogram": the live view shows the histogram
        bool focusaid = false;        // "focus": the live view shows the focus score
    };
    struct PassState {
        WidgetSnapshot widgets;
        double lightness = 1.0;
        double saturation = 1.0;
        double contrast = 20.0;
        int contrast2 = 8;
        bool averaging = false;
        int averagenum = 20;
        bool frozen = false;
        int measurescale = 0;
        int objID = 0;
        int telID = 0;
        int camera = 0;                         // the index connected
        QString cameramodel;                    // what that camera says it is
        std::optional<double> exposureseconds;  // its exposure, where it says
        // When the camera captured the pass's frame (the frozen frame's time while frozen, the
        // newest frame's for a mean); the moment the state was taken for a frame from no pass.
        std::chrono::system_clock::time_point wall;
        std::chrono::steady_clock::time_point captured;  // the same, for intervals
        // The histogram and focus score of the pass's frame as it came, before processing.
        std::shared_ptr<const imaging::FrameAids> aids;
    };
    PassState passstate() const;     // any
    void publishwidgets();           // GUI
    WidgetSnapshot widgets() const;  // any

    // --- processing and averaging ---
    // Processes one frame with the controls as they stand; always a frame of its own.
    cv::Mat imagemani(const cv::Mat& frame);  // loop
    // The gray-scale step after processing: one channel when "grayscale" is ticked.
    cv::Mat grayscalestep(const cv::Mat& frame);  // loop
    void setlightness();                          // GUI
    void setsaturation();                         // GUI
    void setcontrast();                           // GUI
    // One averaging pass of the capture loop: takes the frame just read, returns the mean
    // and freezes the view when the count is reached for the first time.
    cv::Mat averagestep(const cv::Mat& frame, imaging::RunningMean& mean);  // loop
    void averager();                                                        // GUI
    void checkframeaveragenumber();                                         // GUI
    // Whether n frames like this one fit in the memory set aside for averaging.
    bool averagefits(const cv::Mat& frame, int n) const;  // any
    // The count step of an averaging pass that began at count k: the count moves on from k
    // (from 0 when the pass started afresh) unless the GUI thread changed it meanwhile, which
    // then stands. Returns whether this pass reached n.
    static bool advancecount(std::atomic<int>& count, int k, bool restarted, int n);  // any

    // --- overlay and measurement ---
    // Draws the information block and the measuring line into the finished frame.
    void overlaystep(cv::Mat& frame, double fps);  // loop
    // The live view's mouse callback, which waitKey delivers on the capture thread.
    void mousemove_event(int event, int x, int y, int flags, void* params);  // loop
    void measure();                                                          // GUI
    void objselect();                                                        // GUI
    void telselect();                                                        // GUI

    // --- exposure and focus aids ---
    // The histogram, the focus score and, in telescope mode, the star's size of the pass's
    // frame as it came; the best score is held here.
    std::shared_ptr<const imaging::FrameAids> aidsstep(const cv::Mat& frame);  // loop
    // What the live view paints over the pass's frame: none while no aid is shown.
    devices::Overlay aidsoverlay(const std::shared_ptr<const imaging::FrameAids>& aids);  // loop
    // A key pressed in the live view, for the aids or the camera's focus; whether it was one.
    bool aidskey(int key);  // loop
    // The live view's mouse, before the measuring: a Shift+drag chooses the focus region.
    // Whether the event was the region's.
    bool aidsmouse(int event, int x, int y, int flags);  // loop
    void resetbestfocus();                               // any
    // The focus region chosen (empty: the centre quarter) and the best score held.
    cv::Rect focusregion() const;  // any
    double bestfocus() const;      // any
    // The aids' part of a still's record, from the pass that made the still.
    void aidsrecord(const PassState& state, formats::PictureRecord& record) const;  // GUI
    std::atomic<bool> histlog{false};     // the histogram's heights logarithmic
    std::atomic<bool> histcolour{false};  // blue, green and red rather than the luminance

    // --- output ---
    bool checksavefolder(int mode);  // GUI
    void browsefiles();              // GUI
    void clicksaveimg();             // GUI
    void recordvid();                // GUI
    void checkTperiod();             // GUI
    // The capture loop's write step, with the pass's finished frame and what it was made
    // with (none from a caller outside the loop: then the frame counts as taken now).
    void writestep(const std::shared_ptr<const cv::Mat>& frame,
                   std::shared_ptr<const PassState> state = {});  // loop
    // Finishes a running recording without the GUI's waits: at exit and when the camera
    // stops delivering.
    void finishrecording();  // GUI, loop
    // A recording whose writer gave up (a full disk): says why and, when it is still the
    // running one, stops it as the record button would.
    void recordingfailed(const std::weak_ptr<devices::Recorder>& recorder,
                         devices::Recorder::Failure why);  // GUI

    // --- camera modes, the raw recording and the live counts ---
    // Handler of the mode selector: switches the running camera to the mode picked.
    void setcameramode();  // GUI
    // The mode every connect from now on asks of the camera (--camera-mode); none: the start
    // mode, 3840 x 2160 at 30 in MJPG.
    void presetcameramode(std::optional<devices::CameraMode> mode);  // GUI
    // The video format of the next recording, "avi" or "ser" (--video-format); false for
    // anything else.
    bool presetvideoformat(const QString& format);  // GUI
    // Handler of the queue field: the SER writer's queue in MB; an unreadable text keeps the
    // last valid size.
    void checkserqueue();  // GUI
    // Refreshes the counts of the running recording, or hides them when none runs.
    void showrecordingcounts();  // GUI
    // A time-lapse change while a SER recording runs: the capture thread follows it.
    void followrawperiod();  // GUI
    // The counts' text for these figures: frames, drops, rates and disk left (rich text).
    static QString countstext(const devices::RecordingStats& stats);  // any
    // The queue size the next SER recording gets, bytes.
    std::atomic<std::int64_t> serqueuebytes{std::int64_t{512} << 20};

    // --- lamp and mount ---
    void portscan();              // GUI
    void launchcomconnect();      // GUI
    void connect2com() override;  // pool
    // The disconnect sequence; runs `then` once it has ended, whether or not the lamp took it.
    void closecom(std::function<void()> then = {});  // GUI
    void setillumode();                              // GUI
    void setilluintens();                            // GUI
    void mountconnect();                             // GUI
    void setmountstepsize();                         // GUI

    // --- tables and settings ---
    void getdatabase();    // GUI
    void writesettings();  // GUI
    void loadsettings();   // GUI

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

    // camera and live view (the camera and the geometry are private, under their locks)
    std::atomic<bool> runcam{false};  // a camera is connected and its loop is to run
    std::shared_ptr<devices::DeviceFactory> devicefactory;  // real or simulated devices
    QStringList camindexfound{"0"};
    std::atomic<bool> fullscreenmode{true};
    std::atomic<bool> recreatewin{true};
    std::atomic<bool> videomin{false};
    std::atomic<bool> freeze{false};
    // The last tasks started, observed only: the pool owns each and deletes it when its run
    // returns, so these are never dereferenced.
    Camconnect* camlaunchworker = nullptr;
    CamreadWorker* camreadworker = nullptr;
    std::unique_ptr<devices::LiveView> liveview;  // the live-view windows, on the GUI thread
    std::thread scanthread;                       // the last camera scan; joined before the next
    std::atomic<bool> closing{false};             // the window is going: start no capture loop
    std::atomic<std::uint64_t> passes{0};         // passes finished by the capture loops, all told

    // processing
    std::atomic<double> lightness{1.0};
    std::atomic<double> saturation{1.0};
    std::atomic<double> contrast{2.0};
    std::atomic<int> contrast2{8};
    imaging::FrameProcessor processor;  // the capture loop's buffers for its processing

    // averaging
    std::atomic<bool> averagemode{false};
    std::atomic<int> avID{0};
    std::atomic<int> averagenum{20};
    // bytes the frames to average may take; 0: half the RAM. Read by the loop.
    std::atomic<std::uint64_t> averagememory{0};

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

    // output (the recorder is private, under videomutex)
    std::atomic<bool> vidrec{false};     // a recording runs; the loop's write step feeds it
    std::atomic<double> TLperiode{1.0};  // time-lapse period, seconds
    std::atomic<double> vidtime1{0.0};   // wall-clock time of the last time-lapse frame
    std::atomic<int> cameraindex{0};     // the camera last connected, for the records

    // lamp and mount
    // the lamp's serial line; its port lives on a thread of its own and is handed work
    std::unique_ptr<devices::SerialLine> ser = std::make_unique<devices::SerialLine>();
    Lampconnect* comlaunchworker = nullptr;  // the last connect task; the pool owns and deletes it
    QString lampportname;  // the port the connect task opens; set before the task starts
    QStringList illumodes;
    int mountstepsize = 3;
    double campxsize = 2.8;

protected:
    void mousePressEvent(QMouseEvent* event) override;  // GUI
    void mouseMoveEvent(QMouseEvent* event) override;   // GUI
    void changeEvent(QEvent* event) override;           // GUI

private:
    void connecthandlers();  // GUI
    void connectsnapshot();  // GUI
    // Starts the capture loop on camera `index`, unless one runs already.
    void connectcamera(int index);  // pool
    void disconnectcamera();        // pool
    // Waits until no capture loop runs.
    void waitforloop();  // GUI, pool
    // Says the capture loop has ended, to whoever waits for it.
    void endloop();  // loop, pool
    enum class ReadResult { frame, lost, stopped, escape };
    // Reads the next frame and when it was captured, trying again for a short while when none
    // comes.
    ReadResult readframe(cv::Mat& frame, devices::FrameStamp& stamp);  // loop
    // Passes a slider's value to the camera while one runs.
    void setcameraproperty(int property, int value);  // GUI
    // Takes what the camera says of itself for the records; with cammutex held.
    void notecamerafacts();  // GUI, pool
    // Hands a frame to the running recording, waiting for room in its queue, with when it was
    // captured.
    void writeframe(const std::shared_ptr<const cv::Mat>& frame,
                    const std::shared_ptr<const PassState>& state);  // loop
    // The controls of this file's concern that the form lacks: made once by the constructor.
    void makecapturecontrols();  // GUI
    // After a connect: the camera's modes into the selector, the one it runs in current.
    void showcameramodes(std::vector<devices::CameraMode> modes,
                         devices::CameraMode now);  // GUI
    // Asks the connected camera for the mode wanted at connect, when one is; with cammutex.
    void applywantedmode();  // pool
    // Switches the running camera to `mode` between a stop and a start of its capture thread;
    // the previous mode back when the camera refuses it.
    void switchcameramode(devices::CameraMode mode);  // pool
    // The running SER recording stops getting the capture thread's frames.
    void detachrawrecording();  // GUI, loop, pool
    // Opens the mode behind `open` (closing any other) or, when it is open, closes it.
    void togglemode(bool& open, int scale, int page, QPushButton* button,
                    const QString& activelook);  // GUI
    // Opens or closes the settings panel page behind `open`, with its button's look.
    void togglepanel(bool& open, int page, QPushButton* button, const QString& image,
                     const QString& imagehover);  // GUI
    // The lamp's port reported its lamp gone: the row goes back to its idle state.
    void lamplost();  // GUI
    // The last step of the exit: the lamp's port closes, then the window.
    void leave();  // GUI

    // The lamp row's own state, beyond what its button says (GUI thread only).
    enum class LampBusy { no, connecting, disconnecting };
    LampBusy lampbusy = LampBusy::no;  // a connect attempt or a disconnect sequence runs
    bool leaving = false;              // the exit has begun

    // --- records beside the pictures, and the measurement log ---
    struct RecordingLog;
    // The record of a picture of the given size made as `state` says, with the lamp now.
    formats::PictureRecord pictureRecord(const PassState& state, const QString& file, int width,
                                         int height) const;  // GUI
    formats::LampRecord lampnow() const;                     // GUI: the lamp as its row shows it
    // Writes the record beside the picture at `picturepath`; a failure is a status text.
    void writerecord(const QString& picturepath, const formats::PictureRecord& record);  // GUI
    // Writes the record of a recording whose recorder has stopped: what its file holds and,
    // when it stopped by itself, why. None for a file that is gone.
    void recordvideo(const std::shared_ptr<RecordingLog>& log,
                     const devices::Recorder& recorder);  // GUI
    // The second point of a measurement was set: its row goes to the GUI thread's log.
    void logsecondpoint(cv::Point first, cv::Point second);  // loop
    // Appends a finished measurement to measurements.csv in the save folder.
    void logmeasurement(formats::MeasurementRow row);  // GUI
    QString lastsavednumber;  // GUI: the running number of the last still or video written
    QString lastsavedfile;    // GUI: and its file name

    // --- the state the threads share, each lock with what it guards ---

    // The camera: property sets and frame reads, one at a time.
    mutable std::mutex cammutex;                   // guards mycam and every call on it
    std::unique_ptr<devices::CameraDevice> mycam;  // the opened camera
    // Takes mycam's frames from connect to disconnect; the loop takes the newest. Replaced
    // under cammutex, and only while no loop runs, so the loop uses it without the lock.
    std::unique_ptr<devices::CaptureThread> capture;

    // What the camera says of itself, for the records: taken where its exposure is set, read
    // by every pass. Locked after cammutex, never before it.
    struct CameraFacts {
        QString model;
        std::optional<double> exposureseconds;
        QString name;              // the camera's own name, a SER file's instrument
        devices::CameraMode mode;  // the mode it runs in
    };
    mutable std::mutex camfactsmutex;  // guards camfacts
    CameraFacts camfacts;

    // The camera's frame size and the live view's window, read and written together.
    mutable std::mutex geometrymutex;  // guards resolutiondesired, resolution, screenwin, screenpos
    std::array<int, 2> resolutiondesired{camerasize};
    std::array<int, 2> resolution{camerasize};
    std::array<int, 2> screenwin{camerasize};
    std::array<int, 2> screenpos{0, 0};
    // The size and type of the camera's frames as the loop last took them, for a SER file;
    // empty until the first frame after a connect or a mode switch.
    cv::Size rawsize;
    int rawtype = -1;

    // The last finished frame, for stills: a new frame each pass, never changed once made.
    mutable std::mutex framemutex;  // guards the framesave and framesavestate pointers
    std::shared_ptr<const cv::Mat> framesave;
    std::shared_ptr<const PassState> framesavestate;  // the pass that made framesave

    // One capture loop at a time. A connect sets looprunning where it checks it, so that two
    // connects cannot both find it clear; the loop clears it when it ends.
    mutable std::mutex loopmutex;       // guards looprunning and exitwaiting
    std::condition_variable loopended;  // signals looprunning going false
    bool looprunning = false;           // a connect took the loop, and it has not ended
    bool exitwaiting = false;           // the exit waits for the loop's end to go on

    // The connect button's presses, taken on the GUI thread for their tasks.
    struct CamRequest {
        bool connect = true;  // the button read "connect"
        int index = 0;        // the selector's camera
    };
    std::mutex requestmutex;  // guards camrequests
    std::deque<CamRequest> camrequests;
    std::mutex connectmutex;  // held by each connect task: one connect or disconnect at a
                              // time, in the order pressed

    mutable std::mutex snapshotmutex;  // guards widgetsnapshot
    WidgetSnapshot widgetsnapshot;

    // The focus aid's region and its held best, which the loop's keys and mouse change.
    mutable std::mutex aidsmutex;       // guards what follows
    cv::Rect chosenregion;              // empty: the centre quarter
    double bestscore = 0.0;             // the best score since the last reset
    cv::Rect bestregion;                // the region the best was scored on
    std::optional<cv::Point> dragfrom;  // where a Shift+drag began, while it goes on
    cv::Point dragto;                   // where it is now
    cv::Size aidsframe;                 // the size of the last frame the aids saw

    // The running recording's writer: the AVI fed by the loop's write step, or the SER file
    // fed by the capture thread (rawrec).
    // Guards the videoout and recordinglog pointers, and every change of vidrec: a recording
    // starts and stops as one step, writer and flag together.
    mutable std::mutex videomutex;
    std::shared_ptr<devices::Recorder> videoout;
    std::atomic<bool> rawrec{false};  // the running recording is SER: the loop writes nothing
    // What the running recording's record needs: its start and the pass it began with (the
    // frames' times are the recorder's).
    struct RecordingLog {
        QString path;
        int width = 0;  // the video's frame size
        int height = 0;
        std::optional<double> timelapse;
        formats::LampRecord lamp;  // as the lamp row showed it at the start
        bool raw = false;          // SER: the camera's frames
        QString mode;              // the camera's mode
        std::chrono::steady_clock::time_point started;
        std::mutex mutex;  // guards what follows, which the loop fills
        std::optional<PassState> first;
        std::optional<std::chrono::steady_clock::time_point> stopped;
    };
    std::shared_ptr<RecordingLog> recordinglog;  // beside videoout, under videomutex

    // The camera modes (GUI thread only, but for the mode wanted at connect).
    std::vector<devices::CameraMode> cameramodes;   // the selector's items, in its order
    devices::CameraMode shownmode;                  // the mode the selector shows
    mutable std::mutex modemutex;                   // guards wantedmode
    std::optional<devices::CameraMode> wantedmode;  // what a connect asks; none: the start mode
    std::atomic<bool> switchingmode{false};         // a mode switch has the capture thread stopped
    // The controls made in code: the mode selector, the video format and the SER queue in the
    // settings panel, and the counts shown while recording.
    QComboBox* cammode = nullptr;
    QComboBox* videoformat = nullptr;
    QLineEdit* serqueue = nullptr;
    QLabel* reccounts = nullptr;
    QTimer* countstimer = nullptr;
};
