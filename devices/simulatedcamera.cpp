#include "devices/simulatedcamera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <map>
#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "devices/jpegcodec.h"
#include "devices/simulatedmjpeg.h"
#include "devices/simulatedsky.h"

namespace devices {

// The still part of the picture, made once per frame size and shared by every simulated
// camera of that size, so that a scan or a reconnect does not draw it again.
struct Specimen {
    cv::Mat picture;  // the stained slide with its scale, 8-bit BGR
    cv::Mat noise;    // sensor noise around 8, larger than the frame by `margin` both ways
    static constexpr int margin = 64;
};

namespace {

using Clock = std::chrono::steady_clock;

cv::Mat drawPicture(cv::Size size) {
    const double s = size.width / 3840.0;
    cv::RNG rng(20240611);

    // A light background with a blotchy stain and a darker rim, as through an objective:
    // made small and scaled up.
    cv::Mat background(54, 96, CV_8UC3);
    for (int y = 0; y < background.rows; ++y) {
        for (int x = 0; x < background.cols; ++x) {
            const double dx = (x + 0.5) / background.cols - 0.5;
            const double dy = (y + 0.5) / background.rows - 0.5;
            const double light = (1.0 - 0.9 * (dx * dx + dy * dy)) * rng.uniform(0.9, 1.05);
            background.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(212 * light),
                                                       cv::saturate_cast<uchar>(220 * light),
                                                       cv::saturate_cast<uchar>(230 * light));
        }
    }
    cv::GaussianBlur(background, background, cv::Size(), 1.5);
    cv::Mat picture;
    cv::resize(background, picture, size, 0, 0, cv::INTER_LINEAR);

    // Stained cells with a membrane and a nucleus.
    const int cells = std::max(12, static_cast<int>(260.0 * size.area() / (3840.0 * 2160.0)));
    for (int i = 0; i < cells; ++i) {
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Size axes(std::max(3, static_cast<int>(rng.uniform(40, 110) * s)),
                            std::max(2, static_cast<int>(rng.uniform(30, 80) * s)));
        const double angle = rng.uniform(0.0, 180.0);
        const int tint = rng.uniform(-20, 20);
        cv::ellipse(picture, centre, axes, angle, 0, 360, cv::Scalar(190 + tint, 150, 205 + tint),
                    cv::FILLED, cv::LINE_AA);
        cv::ellipse(picture, centre, axes, angle, 0, 360, cv::Scalar(150, 100, 165),
                    std::max(1, static_cast<int>(std::lround(4 * s))), cv::LINE_AA);
        const cv::Point offset(static_cast<int>(axes.width * rng.uniform(-0.3, 0.3)),
                               static_cast<int>(axes.height * rng.uniform(-0.3, 0.3)));
        cv::ellipse(picture, centre + offset,
                    cv::Size(axes.width * 3 / 10 + 1, axes.height / 3 + 1), rng.uniform(0.0, 180.0),
                    0, 360, cv::Scalar(130, 60, 105), cv::FILLED, cv::LINE_AA);
    }
    const double sigma = std::max(0.6, 2.0 * s);
    cv::GaussianBlur(picture, picture, cv::Size(), sigma);

    // The scale: ticks one spacing apart on a light strip, every fifth longer, every tenth
    // numbered. It is drawn after the blur so that its edges stay sharp.
    const int spacing = SimulatedCamera::scaleSpacing(size.width);
    const int ticks = std::max(2, std::min(20, (size.width * 8 / 10) / spacing));
    const int thick = std::max(1, static_cast<int>(std::lround(2 * s)));
    const cv::Point origin = SimulatedCamera::scaleOrigin(size);
    const int tall = std::max(3, spacing * 8 / 10);
    cv::rectangle(picture,
                  cv::Rect(origin.x - spacing / 2, origin.y - tall - spacing / 2,
                           ticks * spacing + spacing, tall + spacing * 3 / 2),
                  cv::Scalar(235, 240, 240), cv::FILLED);
    cv::line(picture, origin, origin + cv::Point(ticks * spacing, 0), cv::Scalar(20, 20, 20),
             thick);
    const double fontscale = std::max(0.3, 1.6 * s);
    for (int t = 0; t <= ticks; ++t) {
        const int length = t % 10 == 0 ? tall : (t % 5 == 0 ? tall * 6 / 10 : tall * 3 / 10);
        const cv::Point base = origin + cv::Point(t * spacing, 0);
        cv::line(picture, base, base - cv::Point(0, length), cv::Scalar(20, 20, 20), thick);
        if (t % 10 == 0) {
            cv::putText(picture, std::to_string(t), base + cv::Point(thick * 3, -tall + thick * 8),
                        cv::FONT_HERSHEY_SIMPLEX, fontscale, cv::Scalar(20, 20, 20), thick,
                        cv::LINE_AA);
        }
    }
    cv::putText(picture, "1 division = " + std::to_string(spacing) + " px",
                origin + cv::Point(0, spacing * 3 / 4), cv::FONT_HERSHEY_SIMPLEX, fontscale,
                cv::Scalar(20, 20, 20), thick, cv::LINE_AA);
    return picture;
}

// Noise for a frame of this size and the margin: one tile of normal noise repeated, which
// costs a copy rather than a random number per value. Shifted by a random offset per frame,
// the noise of a pixel still differs from frame to frame, and the tile's repeat is far
// below what the eye sees at this amplitude.
cv::Mat makeNoise(cv::Size size) {
    constexpr int tile = 509;  // prime, so the repeat lines up with nothing in the picture
    cv::Mat one(tile, tile, CV_8UC3);
    cv::RNG(7).fill(one, cv::RNG::NORMAL, 8.0, 4.0);
    const int rows = size.height + Specimen::margin;
    const int cols = size.width + Specimen::margin;
    cv::Mat noise;
    cv::repeat(one, (rows + tile - 1) / tile, (cols + tile - 1) / tile, noise);
    return noise(cv::Rect(0, 0, cols, rows)).clone();
}

std::shared_ptr<const Specimen> specimenFor(cv::Size size) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::weak_ptr<const Specimen>> cache;
    // The last one made stays, so that a scan's probes and the connect after it share it.
    static std::shared_ptr<const Specimen> last;
    std::lock_guard lock(mutex);
    auto& slot = cache[{size.width, size.height}];
    if (auto kept = slot.lock()) return kept;
    auto made = std::make_shared<Specimen>();
    made->picture = drawPicture(size);
    made->noise = makeNoise(size);
    slot = made;
    last = made;
    return made;
}

// The slide in darkfield: only what bends the light shows, so the specimen's edges and
// structures glow on black. One channel, coloured by the lamp when the frame is lit.
cv::Mat drawDarkfield(const cv::Mat& picture) {
    cv::Mat gray;
    cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
    cv::Mat gx;
    cv::Mat gy;
    cv::Sobel(gray, gx, CV_16S, 1, 0);
    cv::Sobel(gray, gy, CV_16S, 0, 1);
    cv::Mat ax;
    cv::Mat ay;
    cv::convertScaleAbs(gx, ax, 0.6);
    cv::convertScaleAbs(gy, ay, 0.6);
    cv::Mat edges;
    cv::add(ax, ay, edges);
    // A little glow around each edge, as the scattered light has.
    cv::GaussianBlur(edges, edges, cv::Size(), std::max(0.6, 1.5 * picture.cols / 3840.0));
    edges.convertTo(edges, CV_8U, 2.0);
    return edges;
}

// The colour of each darkfield mode's light, blue-green-red as the frames are.
cv::Scalar darkfieldColour(lamp::Mode mode) {
    switch (mode) {
        case lamp::Mode::darkfieldred:
            return {0, 0, 1};
        case lamp::Mode::darkfieldgreen:
            return {0, 1, 0};
        case lamp::Mode::darkfieldblue:
            return {1, 0, 0};
        default:
            return {1, 1, 1};  // white
    }
}

// A few cells that swim slowly over the slide, each on a path of its own; where they are
// depends only on the frame's time, so the picture moves at the same speed at any rate.
// They are lit as the slide is: gone with the lamp off, only their outlines in darkfield.
void drawSwimmers(cv::Mat& frame, double seconds, LampLight light, double blur) {
    if (light.mode == lamp::Mode::off) return;
    const double k = std::clamp(light.intensity, 0, 255) / 255.0;
    const bool dark = lamp::isdarkfield(light.mode);
    const cv::Scalar outline =
        dark ? darkfieldColour(light.mode) * (230.0 * k) : cv::Scalar(40, 90, 40) * k;
    const cv::Scalar body = cv::Scalar(90, 150, 80) * k;
    const double s = frame.cols / 3840.0;
    for (int i = 0; i < 5; ++i) {
        const double phase = i * 1.7;
        const double x =
            frame.cols * (0.5 + 0.35 * std::sin(0.05 * seconds * (1 + 0.2 * i) + phase));
        const double y =
            frame.rows * (0.45 + 0.3 * std::sin(0.037 * seconds * (1 + 0.15 * i) + 2 * phase));
        const double angle = std::fmod(seconds * (3 + i) + 40 * i, 360.0);
        const cv::Size axes(std::max(3, static_cast<int>(70 * s)),
                            std::max(2, static_cast<int>(28 * s)));
        const cv::Point centre(static_cast<int>(x), static_cast<int>(y));
        const int thickness = std::max(1, static_cast<int>(std::lround(3 * s)));
        // As soft as the slide's cells, and out of focus as the slide is: only the swimmer's
        // own surroundings are blurred.
        const double soft = std::max(0.6, 2.0 * s);
        const int reach = axes.width + thickness + 1;
        drawDefocused(frame, cv::Rect(centre.x - reach, centre.y - reach, 2 * reach, 2 * reach),
                      std::hypot(soft, blur), [&](cv::Mat& part, cv::Point offset) {
                          if (!dark)
                              cv::ellipse(part, centre - offset, axes, angle, 0, 360, body,
                                          cv::FILLED, cv::LINE_AA);
                          cv::ellipse(part, centre - offset, axes, angle, 0, 360, outline,
                                      thickness, cv::LINE_AA);
                      });
    }
}

}  // namespace

// A real camera reads its next frame out when the frame is due, whatever the program is doing
// at the time. The simulation makes its next frame of the specimen in the same way: on a
// thread of its own, started just before the frame is due, so that a reader that comes late
// finds it made, and the making falls where a camera's readout would, not into the reader's
// own work. Every frame still comes in its turn; one made for a picture that has changed
// since (the settings or the lamp) is made anew by the reader.
class FrameAhead {
public:
    using Clock = std::chrono::steady_clock;
    using Make = std::function<void(cv::Mat&, double)>;
    explicit FrameAhead(Make make) : make(std::move(make)), thread([this] { run(); }) {}
    ~FrameAhead() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }
    FrameAhead(const FrameAhead&) = delete;
    FrameAhead& operator=(const FrameAhead&) = delete;

    // Waits until no frame is asked for or being made: then nothing of the camera's is in
    // use here.
    void finish() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !asked; });
    }
    // After finish(): the frame made for this serial number and picture, if that is the one
    // made last. Taken once.
    bool take(std::uint64_t serial, std::uint64_t look, cv::Mat& frame) {
        std::lock_guard lock(mutex);
        const bool match = !madeframe.empty() && madeserial == serial && madelook == look;
        if (match) frame = std::move(madeframe);
        madeframe.release();
        return match;
    }
    // After finish(): asks for the frame at `seconds` for this serial number and picture,
    // made so that it is ready by `due`.
    void start(std::uint64_t serial, std::uint64_t look, double seconds, Clock::time_point due) {
        {
            std::lock_guard lock(mutex);
            asked = true;
            madeserial = serial;
            madelook = look;
            madeseconds = seconds;
            // Twice as long as the last one took, so that a slower moment still finishes it
            // in time.
            begin = due - 2 * lastmaking;
        }
        changed.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || asked; });
            if (!changed.wait_until(lock, begin, [this] { return stopping; })) {
                const double seconds = madeseconds;
                lock.unlock();
                const auto started = Clock::now();
                cv::Mat frame;
                make(frame, seconds);
                const auto took = Clock::now() - started;
                lock.lock();
                lastmaking = took;
                madeframe = std::move(frame);
                asked = false;
                changed.notify_all();
            }
            if (stopping) return;
        }
    }

    Make make;
    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    bool stopping = false;
    bool asked = false;  // a frame is asked for and not yet made
    Clock::time_point begin;
    Clock::duration lastmaking{};
    std::uint64_t madeserial = 0;
    std::uint64_t madelook = 0;
    double madeseconds = 0.0;
    cv::Mat madeframe;
    std::thread thread;  // last, so that it starts after the rest is set up
};

// --- the control ---

void SimulatedCameraControl::setPresent(std::set<int> indexes) {
    std::lock_guard lock(mutex);
    present = std::move(indexes);
}

void SimulatedCameraControl::setBlind(std::set<int> indexes) {
    std::lock_guard lock(mutex);
    blind = std::move(indexes);
}

void SimulatedCameraControl::setUnplugged(bool value) {
    std::lock_guard lock(mutex);
    unplugged = value;
}

void SimulatedCameraControl::setMaxSize(cv::Size size) {
    std::lock_guard lock(mutex);
    maxsize = size;
}

void SimulatedCameraControl::deliver(std::vector<cv::Mat> list) {
    std::lock_guard lock(mutex);
    frames = std::move(list);
}

std::vector<std::pair<int, double>> SimulatedCameraControl::settings() const {
    std::lock_guard lock(mutex);
    return setlog;
}

void SimulatedCameraControl::clearSettings() {
    std::lock_guard lock(mutex);
    setlog.clear();
}

int SimulatedCameraControl::openNow() const {
    std::lock_guard lock(mutex);
    return openednow;
}

int SimulatedCameraControl::opens() const {
    std::lock_guard lock(mutex);
    return opencount;
}

void SimulatedCameraControl::setOpenDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex);
    opendelay = delay;
}

std::uint64_t SimulatedCameraControl::readAttempts() const {
    std::lock_guard lock(mutex);
    return attempts;
}

std::uint64_t SimulatedCameraControl::framesDelivered() const {
    std::lock_guard lock(mutex);
    return delivered;
}

void SimulatedCameraControl::setMjpeg(bool value) {
    std::lock_guard lock(mutex);
    mjpeg = value;
}

std::uint64_t SimulatedCameraControl::framesCompressed() const {
    std::lock_guard lock(mutex);
    return compressed;
}

void SimulatedCameraControl::setMonochrome(std::set<int> indexes) {
    std::lock_guard lock(mutex);
    monochrome = std::move(indexes);
}

void SimulatedCameraControl::setFreeRunning(bool value) {
    std::lock_guard lock(mutex);
    freerunning = value;
}

void SimulatedCameraControl::setMaxRate(double fps) {
    std::lock_guard lock(mutex);
    maxrate = fps;
}

void SimulatedCameraControl::skipFrames(int count) {
    std::lock_guard lock(mutex);
    skips += static_cast<std::uint64_t>(std::max(count, 0));
}

std::uint64_t SimulatedCameraControl::framesMadeAhead() const {
    std::lock_guard lock(mutex);
    return madeahead;
}

// --- the camera ---

SimulatedCamera::SimulatedCamera(std::shared_ptr<SimulatedCameraControl> control)
    : control(std::move(control)) {}

SimulatedCamera::~SimulatedCamera() { release(); }

int SimulatedCamera::scaleSpacing(int width) {
    return std::max(4, static_cast<int>(std::lround(width / 38.4)));
}

cv::Point SimulatedCamera::scaleOrigin(cv::Size size) {
    return {size.width / 20, size.height * 88 / 100};
}

bool SimulatedCamera::open(int newindex) {
    release();
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(control->mutex);
        delay = control->opendelay;
    }
    std::this_thread::sleep_for(delay);
    bool compressed = false;
    {
        std::lock_guard lock(control->mutex);
        if (!control->present.contains(newindex)) return false;
        ++control->opencount;
        ++control->openednow;
        mono = control->monochrome.contains(newindex);
        freerunning = control->freerunning;
        // A monochrome camera sends its gray samples as they are, never as JPEG.
        compressed = control->mjpeg && !mono;
    }
    opened = true;
    index = newindex;
    optics = std::make_unique<SimulatedOptics>(newindex == skyCamera);
    lastframe = Clock::now();
    serial = 0;
    if (compressed) {
        mjpeg = std::make_unique<SimulatedMjpeg>(*this);
    } else {
        ahead = std::make_unique<FrameAhead>(
            [this](cv::Mat& frame, double seconds) { render(frame, seconds); });
    }
    return true;
}

void SimulatedCamera::setLamp(std::function<LampLight()> newlamp) {
    lamp = std::move(newlamp);
    std::lock_guard lock(settingsmutex);
    litstale = true;
}

void SimulatedCamera::release() {
    if (!opened) return;
    // The stream's and the next frame's threads use what is let go below.
    mjpeg.reset();
    ahead.reset();
    opened = false;
    specimen.reset();
    lit.release();
    darkfield.release();
    optics.reset();
    buffers.clear();
    graybuffers.clear();
    graynoise.release();
    {
        std::lock_guard lock(settingsmutex);
        litstale = true;
    }
    std::lock_guard lock(control->mutex);
    --control->openednow;
}

cv::Size SimulatedCamera::frameSize() const {
    std::lock_guard lock(control->mutex);
    if (!control->frames.empty()) {
        const cv::Mat& first = control->frames.front();
        // JPEG bytes for the MJPEG mode: the size their header gives.
        if (control->mjpeg && first.type() == CV_8UC1 && first.rows == 1) {
            return JpegDecoder::frameSize(first.data, first.total());
        }
        return first.size();
    }
    cv::Size size(std::max(16, asked.width), std::max(16, asked.height));
    if (!control->maxsize.empty()) {
        size.width = std::min(size.width, control->maxsize.width);
        size.height = std::min(size.height, control->maxsize.height);
    }
    return size;
}

bool SimulatedCamera::set(int property, double value) {
    {
        std::lock_guard lock(control->mutex);
        control->setlog.emplace_back(property, value);
    }
    std::lock_guard lock(settingsmutex);
    switch (property) {
        case cv::CAP_PROP_FRAME_WIDTH:
            asked.width = static_cast<int>(value);
            break;
        case cv::CAP_PROP_FRAME_HEIGHT:
            asked.height = static_cast<int>(value);
            break;
        case cv::CAP_PROP_FPS:
            fps = value > 0 ? std::min(value, 1000.0) : fps;
            break;
        case cv::CAP_PROP_EXPOSURE:
            exposure = std::clamp(value, -13.0, 0.0);
            break;
        case cv::CAP_PROP_BRIGHTNESS:
            brightness = std::clamp(value, 0.0, 100.0);
            break;
        case cv::CAP_PROP_GAIN:
            gain = std::clamp(value, 0.0, 100.0);
            break;
        case cv::CAP_PROP_FOCUS:
            focus = std::clamp(value, -100.0, 100.0);
            break;
        case cv::CAP_PROP_AUTO_WB:
            autowb = value;
            return true;
        case cv::CAP_PROP_AUTO_EXPOSURE:
            autoexposure = value;
            return true;
        case cv::CAP_PROP_FOURCC:
            fourcc = value;
            return true;
        default:
            return false;
    }
    // Only noted here: the picture is made anew on the reading thread, not on the thread of
    // a slider that sends every value on its way.
    litstale = true;
    return true;
}

double SimulatedCamera::get(int property) const {
    std::lock_guard lock(settingsmutex);
    switch (property) {
        case cv::CAP_PROP_FRAME_WIDTH:
            return frameSize().width;
        case cv::CAP_PROP_FRAME_HEIGHT:
            return frameSize().height;
        case cv::CAP_PROP_FPS:
            return fps;
        case cv::CAP_PROP_EXPOSURE:
            return exposure;
        case cv::CAP_PROP_BRIGHTNESS:
            return brightness;
        case cv::CAP_PROP_GAIN:
            return gain;
        case cv::CAP_PROP_FOCUS:
            return focus;
        case cv::CAP_PROP_AUTO_WB:
            return autowb;
        case cv::CAP_PROP_AUTO_EXPOSURE:
            return autoexposure;
        case cv::CAP_PROP_FOURCC:
            return fourcc;
        default:
            return 0.0;
    }
}

std::optional<double> SimulatedCamera::exposureSeconds() const {
    std::lock_guard lock(settingsmutex);
    return std::exp2(exposure);
}

void SimulatedCamera::prepare() {
    cv::Size size;
    double exposure;
    double brightness;
    double gain;
    double focus;
    bool stale;
    {
        std::lock_guard lock(settingsmutex);
        size = frameSize();
        exposure = this->exposure;
        brightness = this->brightness;
        gain = this->gain;
        focus = this->focus;
        stale = std::exchange(litstale, false);
    }
    if (!specimen || specimen->picture.size() != size) {
        specimen = specimenFor(size);
        darkfield.release();
        stale = true;
    }
    if (lamp) {
        const LampLight now = lamp();
        if (!(now == light)) {
            light = now;
            stale = true;
        }
    }
    if (!stale) return;
    // Exposure in powers of two around the default -8, gain up to six times, brightness as an
    // offset around its middle, the lamp's intensity as a share of its full light. The
    // noise adds 8 on average, taken off here; with the lamp off only the noise is left.
    const double k =
        light.mode == lamp::Mode::off ? 0.0 : std::clamp(light.intensity, 0, 255) / 255.0;
    const double sensor = std::pow(2.0, exposure + 8.0) * (1.0 + gain / 20.0);
    const double alpha = sensor * k;
    const double beta = (brightness - 50.0) * 1.5 - 8.0;
    optics->blur = defocusSigma(focus, size.width);
    if (optics->sky) {
        // The sky has no lamp under it.
        lit = optics->sky->prepare(size, CV_8UC3, sensor, beta, optics->blur);
    } else if (lamp::isdarkfield(light.mode)) {
        // The edges are made once per size; a change of the lamp costs one scale per channel.
        if (darkfield.empty()) darkfield = drawDarkfield(specimen->picture);
        const cv::Mat& seen = optics->darkfield.of(darkfield, optics->blur);
        const cv::Scalar colour = darkfieldColour(light.mode);
        cv::Mat channels[3];
        for (int c = 0; c < 3; ++c) seen.convertTo(channels[c], CV_8U, alpha * colour[c], beta);
        cv::merge(channels, 3, lit);
    } else {
        optics->slide.of(specimen->picture, optics->blur).convertTo(lit, CV_8U, alpha, beta);
    }
    if (mono) cv::cvtColor(lit, lit, cv::COLOR_BGR2GRAY);
    ++look;
}

bool SimulatedCamera::delivering(std::uint64_t frame, cv::Mat& given) {
    std::lock_guard lock(control->mutex);
    if (control->unplugged || control->blind.contains(index)) return false;
    if (!control->frames.empty()) given = control->frames[frame % control->frames.size()];
    return true;
}

double SimulatedCamera::pace() const {
    double most;
    {
        std::lock_guard lock(control->mutex);
        most = control->maxrate;
    }
    std::lock_guard lock(settingsmutex);
    return most > 0 ? std::min(fps, most) : fps;
}

std::uint64_t SimulatedCamera::skipsAsked() {
    std::lock_guard lock(control->mutex);
    return std::exchange(control->skips, 0);
}

void SimulatedCamera::render(cv::Mat& frame, double seconds) {
    const int m = Specimen::margin;
    const cv::Rect window(rng.uniform(0, m), rng.uniform(0, m), lit.cols, lit.rows);
    if (lit.channels() == 1) {
        if (graynoise.size() != specimen->noise.size())
            cv::extractChannel(specimen->noise, graynoise, 1);
        frame = graybuffers.take(lit.size());
        cv::add(lit, graynoise(window), frame);
    } else {
        frame = buffers.take(lit.size());
        cv::add(lit, specimen->noise(window), frame);
    }
    if (optics->sky) {
        optics->sky->draw(frame, rng);
    } else {
        drawSwimmers(frame, seconds, light, optics->blur);
    }
}

bool SimulatedCamera::grab(CameraPacket& packet) {
    if (!opened) return false;
    {
        std::lock_guard lock(control->mutex);
        ++control->attempts;
    }
    if (mjpeg) {
        // Paced, checked and stamped on the stream's own terms; here only taken.
        if (!mjpeg->grab(packet)) return false;
        std::lock_guard lock(control->mutex);
        ++control->delivered;
        return true;
    }
    cv::Mat given;
    if (!delivering(serial, given)) return false;
    const double rate = pace();
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    // Frames the camera lost: they were due, and never come.
    if (const std::uint64_t skipped = skipsAsked()) {
        serial += skipped;
        lastframe += period * static_cast<Clock::rep>(skipped);
    }
    // A free-running camera's next frame is due one period after the last, whether anyone read
    // it or not; the driver keeps the last few, and those the reader came too late for are lost.
    auto due = lastframe + period;
    if (freerunning) {
        const auto oldestKept = Clock::now() - period * (driverBuffers - 1);
        if (due < oldestKept) {
            const auto lost = (oldestKept - due + period - Clock::duration(1)) / period;
            serial += static_cast<std::uint64_t>(lost);
            due += period * lost;
        }
    }
    cv::Mat frame;
    if (!given.empty()) {
        frame = given.clone();
    } else {
        ahead->finish();  // from here on nothing is made beside this thread
        prepare();
        if (ahead->take(serial, look, frame)) {
            std::lock_guard lock(control->mutex);
            ++control->madeahead;
        } else {
            render(frame, static_cast<double>(serial) / rate);
        }
    }
    packet.stamp.sequence = serial;
    packet.stamp.numbered = true;
    ++serial;

    // Paced like a camera: the frame is ready one period after the last one, or (unless it
    // runs free) now when the reader came late. Making it comes first, so that its cost hides
    // in the wait; the next one is made so that it is ready one period after this one.
    if (!freerunning) due = std::max(due, Clock::now());
    if (given.empty()) ahead->start(serial, look, static_cast<double>(serial) / rate, due + period);
    lastframe = freerunning ? due : std::max(due, Clock::now());
    std::this_thread::sleep_until(lastframe);
    packet.stamp.steady = lastframe;
    packet.data = frame;
    packet.jpeg = false;

    std::lock_guard lock(control->mutex);
    ++control->delivered;
    return true;
}

namespace {

const std::vector<std::array<int, 2>> simulatedSizes{
    {3840, 2160}, {1920, 1080}, {1280, 720}, {640, 480}};
const std::vector<double> simulatedRates{30, 60, 120, 300};

}  // namespace

std::vector<CameraMode> SimulatedCamera::modes() const {
    const std::uint32_t format = mode().fourcc;
    std::vector<CameraMode> list;
    for (std::size_t i = 0; i < simulatedSizes.size(); ++i) {
        list.push_back({simulatedSizes[i][0], simulatedSizes[i][1], simulatedRates[i], format});
    }
    return list;
}

bool SimulatedCamera::setMode(const CameraMode& wanted) {
    const auto listed = findMode(modes(), wanted);
    if (!listed) return false;
    std::lock_guard lock(settingsmutex);
    {
        std::lock_guard controllock(control->mutex);
        const cv::Size most = control->maxsize;
        if (!most.empty() && (listed->width > most.width || listed->height > most.height)) {
            return false;
        }
    }
    asked = cv::Size(listed->width, listed->height);
    fps = listed->fps;
    litstale = true;
    return true;
}

CameraMode SimulatedCamera::mode() const {
    bool compressed;
    {
        std::lock_guard lock(control->mutex);
        compressed = control->mjpeg;
    }
    std::uint32_t format = fourccOf('B', 'G', 'R', '3');
    if (mono) {
        format = fourccOf('G', 'R', 'E', 'Y');
    } else if (opened ? mjpeg != nullptr : compressed) {
        format = fourccOf('M', 'J', 'P', 'G');
    }
    std::lock_guard lock(settingsmutex);
    const cv::Size size = frameSize();
    return {size.width, size.height, fps, format};
}

std::string SimulatedCamera::name() const {
    return mono ? "Orvantis simulated mono camera" : "Orvantis simulated camera";
}

}  // namespace devices
