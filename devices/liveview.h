#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/handoff.h"
#include "imaging/framepool.h"

class QPainter;
class QWidget;

namespace devices {

// The HighGUI values that the live view's callers use, so that they read the same.
inline constexpr int WINDOW_NORMAL = 0x00000000;
inline constexpr int WND_PROP_FULLSCREEN = 0;
inline constexpr int WND_PROP_VISIBLE = 4;
inline constexpr int WINDOW_FULLSCREEN = 1;

using MouseCallback = std::function<void(int event, int x, int y, int flags, void* userdata)>;

// Painted over the frame on the GUI thread, after the frame, in the window's own pixels:
// `image` is where the frame stands in the window, `frame` is the frame's size. It shows in
// the live view only, never in the frame itself.
using Overlay = std::function<void(QPainter& painter, const QRect& image, const QSize& frame)>;

class LiveViewWindow;

// The live-view windows: Qt windows of our own behind HighGUI's verbs, so that the capture
// loop reads like HighGUI code.
//
// Threads: the object lives on the GUI thread, which owns the windows. The verbs that
// create, change, show or destroy a window may be called from any thread (the capture
// loop's); they are posted to the GUI thread and never wait for it. waitKey runs on the
// calling thread and delivers the mouse events there. getWindowProperty and
// getWindowImageRect answer on the GUI thread only, from the windows' own state.
class LiveView : public QObject {
public:
    explicit LiveView(QObject* parent = nullptr);
    ~LiveView() override;

    // Creates the window, or takes over one of that name that still exists, and shows it.
    void namedWindow(const std::string& name, int flags = WINDOW_NORMAL);
    // The size of the image area.
    void resizeWindow(const std::string& name, int width, int height);
    // The place of the window's outer top-left corner.
    void moveWindow(const std::string& name, int x, int y);
    // WND_PROP_FULLSCREEN with WINDOW_FULLSCREEN or WINDOW_NORMAL.
    void setWindowProperty(const std::string& name, int property, double value);
    // Scales the frame to the window's present image area on the calling thread (aspect
    // kept) and hands it over; the window paints the newest frame it got. A window of that
    // name that does not exist is created. 8-bit frames with one or three channels. The
    // overlay, if any, is painted over this frame until the next one comes.
    void imshow(const std::string& name, const cv::Mat& frame, Overlay overlay = {});
    // The callback gets the window's mouse events in frame pixels, during waitKey.
    void setMouseCallback(const std::string& name, MouseCallback callback,
                          void* userdata = nullptr);
    // Waits up to `delay` ms (forever when 0 or less) for a key, meanwhile delivering the
    // queued mouse events to their callbacks on this thread. The key's code, or -1.
    int waitKey(int delay);
    void destroyWindow(const std::string& name);
    void destroyAllWindows();

    // GUI thread only. WND_PROP_VISIBLE: 1 shown, 0 hidden; WND_PROP_FULLSCREEN: 1 or 0.
    // -1 when there is no window of that name.
    double getWindowProperty(const std::string& name, int property) const;
    // GUI thread only. The image area in screen coordinates; empty without the window.
    cv::Rect getWindowImageRect(const std::string& name) const;
    // GUI thread only. The window's widget, for tests and the benchmark; null without it.
    QWidget* window(const std::string& name) const;

    // Frames painted so far, over all windows.
    std::uint64_t framesPainted() const { return painted.load(); }

private:
    friend class LiveViewWindow;

    // What the loop hands over and the GUI thread takes, per window.
    struct Slot {
        std::mutex mutex;   // guards everything below
        cv::Size area;      // the image area the frames are scaled to; empty: not known yet
        qreal ratio = 1.0;  // device pixels per window pixel
        QImage image;       // the newest frame not yet taken by the window
        cv::Size framesize;
        Overlay overlay;      // painted over `image`
        bool posted = false;  // a hand-over is on its way to the GUI thread
        MouseCallback callback;
        void* userdata = nullptr;
    };
    struct MouseEvent {
        std::string name;
        int event, x, y, flags;
    };

    std::shared_ptr<Slot> slotfor(const std::string& name);
    void post(std::function<void()> call);
    // GUI thread: the window of that name, made and shown when missing.
    LiveViewWindow* ensure(const std::string& name);
    void dropWindow(const std::string& name);
    // From the windows, on the GUI thread.
    void queueMouse(const std::string& name, int event, int x, int y, int flags);
    void queueKey(int key);

    std::map<std::string, QPointer<LiveViewWindow>> windows;  // GUI thread only

    std::mutex slotmutex;  // guards viewslots (the map; each slot has its own lock)
    std::map<std::string, std::shared_ptr<Slot>> viewslots;

    std::mutex eventmutex;  // guards mice and keys
    std::condition_variable eventwake;
    std::deque<MouseEvent> mice;
    std::deque<int> keys;

    std::atomic<std::uint64_t> painted{0};

    Handoff gui;  // runs the posted calls on the GUI thread, in order

    imaging::FramePool pixelpool{CV_8UC4};  // the 32-bit frames handed to the windows
};

}  // namespace devices
