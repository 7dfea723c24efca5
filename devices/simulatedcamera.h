#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/camera.h"
#include "devices/lampprotocol.h"
#include "imaging/framepool.h"

namespace devices {

// What the simulated cameras do, shared by every simulated camera that one factory makes.
// The defaults are the demo: cameras on the indexes 0 and 1 that deliver a specimen. Tests
// change them to unplug a camera, refuse an open or hand over exact frames. Thread-safe.
class SimulatedCameraControl {
public:
    // Indexes whose camera opens.
    void setPresent(std::set<int> indexes);
    // Indexes whose camera opens but never delivers a frame.
    void setBlind(std::set<int> indexes);
    // An unplugged camera stays open but delivers no frame any more.
    void setUnplugged(bool unplugged);
    // The largest frame the cameras deliver; a larger request gets this size. Empty: any.
    void setMaxSize(cv::Size size);
    // Frames to deliver in turn, over and over, instead of the specimen; empty: the specimen.
    void deliver(std::vector<cv::Mat> frames);
    // How long an open takes, as a slow driver's does.
    void setOpenDelay(std::chrono::milliseconds delay);
    // Cameras opened from now on deliver MJPEG, as a real 4K camera does: their frames
    // arrive compressed and are decoded on read, on a thread of the camera's own. Frames
    // handed over with deliver() are then sent as they are: a one-row 8-bit matrix as the
    // bytes of a JPEG (broken ones included), anything else as ready pixels.
    void setMjpeg(bool mjpeg);
    // Indexes whose camera is the monochrome model: 8-bit gray frames, sent as they are (GREY).
    void setMonochrome(std::set<int> indexes);
    // The next frame a camera delivers comes `count` frames later in its stream, as when a
    // camera or its driver loses frames: a gap in its numbers and in time.
    void skipFrames(int count);
    // Cameras opened from now on run on their own clock, as a real camera does: a frame is due
    // every period whether anyone reads it or not, the driver keeps the last few
    // (driverBuffers), and those a reader comes too late for are lost, a gap in the numbers.
    // Otherwise (the start) a camera waits for a late reader. Not for MJPEG cameras.
    void setFreeRunning(bool freerunning);
    // The fastest the cameras deliver, whatever rate is asked (0: as asked), as a camera whose
    // exposure is longer than its frame period; their rate still reads as asked.
    void setMaxRate(double fps);

    // Every property set on any of the cameras, in order.
    std::vector<std::pair<int, double>> settings() const;
    void clearSettings();
    // Cameras open right now, and opens and frames delivered since the start.
    int openNow() const;
    int opens() const;
    std::uint64_t framesDelivered() const;
    // Reads asked of opened cameras, with or without a frame.
    std::uint64_t readAttempts() const;
    // Frames the MJPEG cameras compressed since the start.
    std::uint64_t framesCompressed() const;
    // Frames of the specimen that were made before their read asked for them.
    std::uint64_t framesMadeAhead() const;

private:
    friend class SimulatedCamera;
    friend class SimulatedMjpeg;
    mutable std::mutex mutex;
    std::set<int> present{0, 1};
    std::set<int> blind;
    bool unplugged = false;
    cv::Size maxsize;
    std::vector<cv::Mat> frames;
    std::chrono::milliseconds opendelay{0};
    std::vector<std::pair<int, double>> setlog;
    int opencount = 0;
    int openednow = 0;
    std::uint64_t delivered = 0;
    std::uint64_t attempts = 0;
    bool mjpeg = false;
    std::uint64_t compressed = 0;
    std::uint64_t madeahead = 0;
    std::set<int> monochrome;
    std::uint64_t skips = 0;
    double maxrate = 0;
    bool freerunning = false;
};

struct Specimen;
class SimulatedMjpeg;
class FrameAhead;
struct SimulatedOptics;

// What a lamp under the slide does right now; intensity 0 to 255.
struct LampLight {
    lamp::Mode mode = lamp::Mode::brightfield;
    int intensity = 255;
    bool operator==(const LampLight&) const = default;
};

// A camera in the program: a stained specimen with a scale of known spacing, a few slowly
// swimming cells, and sensor noise that averaging removes; camera 1 looks at the night sky
// instead (simulatedsky.h). It takes the frame size and the rate asked of it, paces its
// frames as a real camera does, and follows exposure, brightness, gain and focus. Each frame
// is stamped with the moment it was due and numbered.
//
// Its modes are those of a fast planetary camera: 3840x2160@30 (the start), 1920x1080@60,
// 1280x720@120 and 640x480@300, in colour (BGR, or MJPG in the MJPEG mode) or, for the
// monochrome model, in 8-bit gray (GREY). A listed mode larger than the control's largest
// frame is refused, as a camera refuses one it lists but cannot deliver.
class SimulatedCamera : public CameraDevice {
public:
    explicit SimulatedCamera(std::shared_ptr<SimulatedCameraControl> control);
    ~SimulatedCamera() override;

    bool open(int index) override;
    bool isOpened() const override { return opened; }
    bool set(int property, double value) override;
    double get(int property) const override;
    bool grab(CameraPacket& packet) override;
    void release() override;
    std::string model() const override { return "simulated camera"; }
    // Exposure counts as on the program's home platform, 2^v seconds, which the picture's
    // brightness follows.
    std::optional<double> exposureSeconds() const override;
    std::vector<CameraMode> modes() const override;
    bool setMode(const CameraMode& mode) override;
    CameraMode mode() const override;
    std::string name() const override;

    // Where the camera learns the lamp's state, asked once per frame from the reading
    // thread. Without one the slide is lit as in brightfield at full light.
    void setLamp(std::function<LampLight()> lamp);

    // Pixels between two neighbouring ticks of the scale on a frame this wide, and where its
    // first tick meets the scale's line on a frame of this size.
    // Frames a free-running camera's driver keeps for a late reader (OpenCV asks V4L2 for 4).
    static constexpr int driverBuffers = 4;

    static int scaleSpacing(int width);
    static cv::Point scaleOrigin(cv::Size size);

private:
    friend class SimulatedMjpeg;  // makes its frames with the parts of read() below

    cv::Size frameSize() const;  // with settingsmutex held
    // The parts of read(), for the reading thread (the MJPEG stream's own in that mode):
    // whether a frame comes (false: unplugged or blind) and the frame the tests handed over
    // for the frame with this serial number; the picture under the present settings and lamp,
    // rebuilt once per change; the frame at a moment of the swimmers' time.
    bool delivering(std::uint64_t frame, cv::Mat& given);
    std::uint64_t skipsAsked();
    double pace() const;  // the rate frames come at
    void prepare();
    void render(cv::Mat& frame, double seconds);

    std::shared_ptr<SimulatedCameraControl> control;
    bool opened = false;
    int index = -1;
    bool mono = false;         // the monochrome model, while open
    bool freerunning = false;  // on its own clock, while open

    // The settings, which set() changes while the MJPEG stream's thread makes frames.
    mutable std::mutex settingsmutex;  // guards the settings below
    cv::Size asked{3840, 2160};
    double fps = 30.0;
    double exposure = -8.0;
    double brightness = 50.0;
    double gain = 0.0;
    double autowb = 0.0;
    double autoexposure = 0.0;
    double fourcc = 0.0;
    double focus = 0.0;    // focus steps from sharp (cv::CAP_PROP_FOCUS)
    bool litstale = true;  // the settings changed since `lit` was made

    std::shared_ptr<const Specimen> specimen;  // shared between cameras of one size
    cv::Mat lit;                               // the specimen under the present exposure
    std::uint64_t look = 0;                    // counts the pictures `lit` held so far
    std::function<LampLight()> lamp;
    LampLight light;    // the lamp's state that `lit` was made for
    cv::Mat darkfield;  // the specimen's edges and structures, one channel, made once per size
    std::unique_ptr<SimulatedOptics> optics;  // the sky or the slide, and the focus (while open)
    imaging::FramePool buffers{CV_8UC3};  // frames handed out, written over once nobody holds them
    imaging::FramePool graybuffers{CV_8UC1};  // the same for the monochrome model
    cv::Mat graynoise;                        // its noise: one channel of the specimen's
    cv::RNG rng{0x5eed};
    std::chrono::steady_clock::time_point lastframe;
    std::uint64_t serial = 0;
    std::unique_ptr<SimulatedMjpeg> mjpeg;  // the MJPEG stream, while open in that mode
    // The next frame of the specimen, made just before it is due; while open in the plain
    // mode. Last, so that its thread ends before what it uses goes.
    std::unique_ptr<FrameAhead> ahead;
};

}  // namespace devices
