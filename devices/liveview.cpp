#include "devices/liveview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace devices {

namespace {

// HighGUI's mouse events and flags.
enum {
    eventMouseMove = 0,
    eventLButtonDown = 1,
    eventRButtonDown = 2,
    eventMButtonDown = 3,
    eventLButtonUp = 4,
    eventRButtonUp = 5,
    eventMButtonUp = 6,
    eventLButtonDblClk = 7,
    eventRButtonDblClk = 8,
    eventMButtonDblClk = 9,
};
enum {
    flagLButton = 1,
    flagRButton = 2,
    flagMButton = 4,
    flagCtrlKey = 8,
    flagShiftKey = 16,
    flagAltKey = 32,
};

// The largest size of the frame's shape that fits into the box.
cv::Size fitInside(cv::Size frame, cv::Size box) {
    if (frame.empty() || box.empty()) return frame;
    const double scale = std::min(static_cast<double>(box.width) / frame.width,
                                  static_cast<double>(box.height) / frame.height);
    return {std::clamp(static_cast<int>(std::lround(frame.width * scale)), 1, box.width),
            std::clamp(static_cast<int>(std::lround(frame.height * scale)), 1, box.height)};
}

int mouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    int flags = 0;
    if (buttons & Qt::LeftButton) flags |= flagLButton;
    if (buttons & Qt::RightButton) flags |= flagRButton;
    if (buttons & Qt::MiddleButton) flags |= flagMButton;
    if (mods & Qt::ControlModifier) flags |= flagCtrlKey;
    if (mods & Qt::ShiftModifier) flags |= flagShiftKey;
    if (mods & Qt::AltModifier) flags |= flagAltKey;
    return flags;
}

int buttonEvent(Qt::MouseButton button, int left, int right, int middle) {
    switch (button) {
        case Qt::LeftButton:
            return left;
        case Qt::RightButton:
            return right;
        case Qt::MiddleButton:
            return middle;
        default:
            return -1;
    }
}

// The frame at the size `fit`, made on the calling thread into its own buffers. OpenCV's
// area average is fast only for whole factors (a 4K frame on a 1080p screen) and some fifteen
// times slower for any other: so the whole part of the factor is averaged (the few rows and
// columns beyond the last whole block left out, less than a screen pixel) and the rest, less
// than two, interpolated.
cv::Mat scaleTo(const cv::Mat& frame, cv::Size fit) {
    if (fit == frame.size()) return frame;
    thread_local cv::Mat averaged;
    thread_local cv::Mat resized;
    const int whole = std::min(frame.cols / fit.width, frame.rows / fit.height);
    cv::Mat source = frame;
    if (whole >= 2) {
        const cv::Rect blocks(0, 0, frame.cols - frame.cols % whole,
                              frame.rows - frame.rows % whole);
        cv::resize(frame(blocks), averaged, cv::Size(blocks.width / whole, blocks.height / whole),
                   0, 0, cv::INTER_AREA);
        source = averaged;
        if (source.size() == fit) return source;
    }
    cv::resize(source, resized, fit, 0, 0, cv::INTER_LINEAR);
    return resized;
}

}  // namespace

// One live-view window: paints the newest frame with its aspect kept on black, and passes
// its mouse and key events to the facade in frame pixels. Lives on the GUI thread.
class LiveViewWindow : public QWidget {
public:
    LiveViewWindow(LiveView* owner, std::string name, std::shared_ptr<LiveView::Slot> slot)
        : owner(owner), name(std::move(name)), slot(std::move(slot)) {
        setWindowTitle(QString::fromStdString(this->name));
        // The control window alone decides when the program ends.
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        resize(640, 480);
    }

    // Takes the newest frame handed over.
    void take() {
        {
            std::lock_guard lock(slot->mutex);
            slot->posted = false;
            if (slot->image.isNull()) return;
            image = std::move(slot->image);
            slot->image = QImage();
            framesize = slot->framesize;
            overlay = std::move(slot->overlay);
            slot->overlay = nullptr;
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect target = imageRect();
        painter.fillRect(rect(), Qt::black);
        if (image.isNull()) return;
        painter.drawImage(target, image);
        if (overlay) {
            painter.save();
            overlay(painter, target, QSize(framesize.width, framesize.height));
            painter.restore();
        }
        owner->painted.fetch_add(1);
    }

    void resizeEvent(QResizeEvent* event) override {
        const qreal ratio = devicePixelRatioF();
        std::lock_guard lock(slot->mutex);
        slot->area = cv::Size(static_cast<int>(std::lround(width() * ratio)),
                              static_cast<int>(std::lround(height() * ratio)));
        slot->ratio = ratio;
        QWidget::resizeEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        forward(eventMouseMove, e->position(), mouseFlags(e->buttons(), e->modifiers()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        forward(buttonEvent(e->button(), eventLButtonDown, eventRButtonDown, eventMButtonDown),
                e->position(), mouseFlags(e->buttons(), e->modifiers()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        forward(buttonEvent(e->button(), eventLButtonUp, eventRButtonUp, eventMButtonUp),
                e->position(), mouseFlags(e->buttons(), e->modifiers()));
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        forward(
            buttonEvent(e->button(), eventLButtonDblClk, eventRButtonDblClk, eventMButtonDblClk),
            e->position(), mouseFlags(e->buttons(), e->modifiers()));
    }

    void keyPressEvent(QKeyEvent* e) override {
        int key = -1;
        if (e->key() == Qt::Key_Escape) {
            key = 27;
        } else if (!e->text().isEmpty()) {
            key = e->text().front().unicode();
        }
        if (key >= 0) owner->queueKey(key);
    }

    void closeEvent(QCloseEvent* event) override {
        // Closed by the user: gone, as a HighGUI window would be; the next frame makes a
        // new one.
        event->accept();
        owner->dropWindow(name);
        deleteLater();
    }

private:
    // Where the frame sits: as large as fits, centred, its aspect kept.
    QRect imageRect() const {
        if (framesize.empty()) return rect();
        const cv::Size fit = fitInside(framesize, cv::Size(width(), height()));
        return QRect((width() - fit.width) / 2, (height() - fit.height) / 2, fit.width, fit.height);
    }

    void forward(int event, QPointF position, int flags) {
        if (event < 0 || framesize.empty()) return;
        const QRect target = imageRect();
        const auto toFrame = [](double p, int origin, int extent, int frameextent) {
            const double v = (p - origin) * frameextent / extent;
            return std::clamp(static_cast<int>(std::floor(v)), 0, frameextent - 1);
        };
        owner->queueMouse(
            name, event, toFrame(position.x(), target.x(), target.width(), framesize.width),
            toFrame(position.y(), target.y(), target.height(), framesize.height), flags);
    }

    LiveView* owner;
    std::string name;
    std::shared_ptr<LiveView::Slot> slot;
    QImage image;
    cv::Size framesize;
    Overlay overlay;
};

LiveView::LiveView(QObject* parent) : QObject(parent) {}

LiveView::~LiveView() {
    for (auto& [name, window] : windows) delete window.data();
}

std::shared_ptr<LiveView::Slot> LiveView::slotfor(const std::string& name) {
    std::lock_guard lock(slotmutex);
    auto& s = viewslots[name];
    if (!s) s = std::make_shared<Slot>();
    return s;
}

void LiveView::post(std::function<void()> call) { gui.post(std::move(call)); }

LiveViewWindow* LiveView::ensure(const std::string& name) {
    auto& window = windows[name];
    if (!window) {
        window = new LiveViewWindow(this, name, slotfor(name));
        window->show();
    }
    return window.data();
}

void LiveView::dropWindow(const std::string& name) { windows.erase(name); }

void LiveView::namedWindow(const std::string& name, int /*flags*/) {
    {
        // A new window starts with no keys or clicks of an earlier one.
        std::lock_guard lock(eventmutex);
        mice.clear();
        keys.clear();
    }
    post([this, name] {
        LiveViewWindow* w = ensure(name);
        w->show();
        w->activateWindow();
    });
}

void LiveView::resizeWindow(const std::string& name, int width, int height) {
    if (width <= 0 || height <= 0) return;
    {
        // Known at once, so that the first frames are scaled for it already.
        auto s = slotfor(name);
        std::lock_guard lock(s->mutex);
        s->area = cv::Size(static_cast<int>(std::lround(width * s->ratio)),
                           static_cast<int>(std::lround(height * s->ratio)));
    }
    post([this, name, width, height] { ensure(name)->resize(width, height); });
}

void LiveView::moveWindow(const std::string& name, int x, int y) {
    post([this, name, x, y] { ensure(name)->move(x, y); });
}

void LiveView::setWindowProperty(const std::string& name, int property, double value) {
    if (property != WND_PROP_FULLSCREEN) return;
    const bool full = static_cast<int>(value) == WINDOW_FULLSCREEN;
    post([this, name, full] {
        LiveViewWindow* w = ensure(name);
        if (full) {
            // The screen the window stands on, whole, also where no window manager is there to
            // honour the full-screen request.
            QScreen* screen = QGuiApplication::screenAt(w->geometry().center());
            if (!screen) screen = w->screen();
            if (screen) w->setGeometry(screen->geometry());
            w->showFullScreen();
        } else {
            w->showNormal();
        }
    });
}

void LiveView::imshow(const std::string& name, const cv::Mat& frame, Overlay overlay) {
    if (frame.empty() || frame.depth() != CV_8U ||
        (frame.channels() != 1 && frame.channels() != 3)) {
        return;
    }
    auto s = slotfor(name);
    cv::Size area;
    qreal ratio = 1.0;
    {
        std::lock_guard lock(s->mutex);
        area = s->area;
        ratio = s->ratio;
    }
    // Scaled here, on the caller's thread, and turned into the 32-bit layout that the
    // window paints without a conversion of its own.
    const cv::Size fit = fitInside(frame.size(), area);
    const cv::Mat scaled = scaleTo(frame, fit);
    // The window holds the frame it paints and the one handed over; the pool writes over
    // a buffer once neither holds it (the count drops on the GUI thread).
    auto* pixels = new cv::Mat(pixelpool.take(fit));
    cv::cvtColor(scaled, *pixels, frame.channels() == 3 ? cv::COLOR_BGR2BGRA : cv::COLOR_GRAY2BGRA);
    // The image keeps the pixels alive until the last copy of it is gone.
    QImage image(
        pixels->data, pixels->cols, pixels->rows, static_cast<qsizetype>(pixels->step),
        QImage::Format_RGB32, [](void* p) { delete static_cast<cv::Mat*>(p); }, pixels);
    image.setDevicePixelRatio(ratio);

    bool postnow = false;
    {
        std::lock_guard lock(s->mutex);
        s->image = std::move(image);
        s->framesize = frame.size();
        s->overlay = std::move(overlay);
        // One hand-over on its way at a time: a slow GUI thread skips frames rather than
        // piling them up.
        postnow = !s->posted;
        s->posted = true;
    }
    if (postnow) post([this, name] { ensure(name)->take(); });
}

void LiveView::setMouseCallback(const std::string& name, MouseCallback callback, void* userdata) {
    auto s = slotfor(name);
    std::lock_guard lock(s->mutex);
    s->callback = std::move(callback);
    s->userdata = userdata;
}

int LiveView::waitKey(int delay) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(delay, 0));
    std::unique_lock lock(eventmutex);
    for (;;) {
        while (!mice.empty()) {
            const MouseEvent e = mice.front();
            mice.pop_front();
            lock.unlock();
            MouseCallback callback;
            void* userdata = nullptr;
            {
                auto s = slotfor(e.name);
                std::lock_guard slotlock(s->mutex);
                callback = s->callback;
                userdata = s->userdata;
            }
            if (callback) callback(e.event, e.x, e.y, e.flags, userdata);
            lock.lock();
        }
        if (!keys.empty()) {
            const int key = keys.front();
            keys.pop_front();
            return key;
        }
        if (delay > 0) {
            if (Clock::now() >= deadline) return -1;
            eventwake.wait_until(lock, deadline);
        } else {
            eventwake.wait(lock);
        }
    }
}

void LiveView::destroyWindow(const std::string& name) {
    post([this, name] {
        auto found = windows.find(name);
        if (found == windows.end()) return;
        delete found->second.data();
        windows.erase(found);
    });
}

void LiveView::destroyAllWindows() {
    post([this] {
        for (auto& [name, window] : windows) delete window.data();
        windows.clear();
    });
}

double LiveView::getWindowProperty(const std::string& name, int property) const {
    const QWidget* w = window(name);
    if (!w) return -1.0;
    if (property == WND_PROP_VISIBLE) return w->isVisible() ? 1.0 : 0.0;
    if (property == WND_PROP_FULLSCREEN) return w->isFullScreen() ? 1.0 : 0.0;
    return -1.0;
}

cv::Rect LiveView::getWindowImageRect(const std::string& name) const {
    const QWidget* w = window(name);
    if (!w) return {};
    const QPoint corner = w->mapToGlobal(QPoint(0, 0));
    return {corner.x(), corner.y(), w->width(), w->height()};
}

QWidget* LiveView::window(const std::string& name) const {
    const auto found = windows.find(name);
    return found == windows.end() ? nullptr : found->second.data();
}

void LiveView::queueMouse(const std::string& name, int event, int x, int y, int flags) {
    {
        std::lock_guard lock(eventmutex);
        // Moves between two deliveries count only where they ended.
        if (event == eventMouseMove && !mice.empty() && mice.back().event == eventMouseMove &&
            mice.back().name == name) {
            mice.back().x = x;
            mice.back().y = y;
            mice.back().flags = flags;
        } else if (mice.size() < 256) {
            mice.push_back({name, event, x, y, flags});
        }
    }
    eventwake.notify_all();
}

void LiveView::queueKey(int key) {
    {
        std::lock_guard lock(eventmutex);
        if (keys.size() < 64) keys.push_back(key);
    }
    eventwake.notify_all();
}

}  // namespace devices
