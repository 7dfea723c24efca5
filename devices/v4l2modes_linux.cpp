// The V4L2 mode lists of Linux; nothing on other systems.
#ifdef __linux__

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "devices/v4l2modes.h"

namespace devices {

namespace {

// Pixel formats that OpenCV's V4L2 back end hands over (converted to BGR, or as they come).
constexpr std::array<std::uint32_t, 22> readable{
    V4L2_PIX_FMT_MJPEG,  V4L2_PIX_FMT_JPEG,   V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,
    V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_NV21,
    V4L2_PIX_FMT_RGB24,  V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_GREY,   V4L2_PIX_FMT_Y10,
    V4L2_PIX_FMT_Y12,    V4L2_PIX_FMT_Y16,    V4L2_PIX_FMT_Y16_BE, V4L2_PIX_FMT_SBGGR8,
    V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_SGRBG8, V4L2_PIX_FMT_SRGGB8, V4L2_PIX_FMT_XBGR32,
    V4L2_PIX_FMT_ABGR32, V4L2_PIX_FMT_YUV411P};

// Sizes and rates tried within a range a driver gives instead of a list.
constexpr std::array<std::array<int, 2>, 12> commonSizes{{{3840, 2160},
                                                          {2592, 1944},
                                                          {2560, 1440},
                                                          {1920, 1200},
                                                          {1920, 1080},
                                                          {1600, 1200},
                                                          {1280, 1024},
                                                          {1280, 960},
                                                          {1280, 720},
                                                          {1024, 768},
                                                          {800, 600},
                                                          {640, 480}}};
// Fastest first. frameRates adds these only for a driver that gives a range of intervals; rates
// that a driver lists itself are taken as they are.
constexpr std::array<double, 12> commonRates{300, 240, 200, 120, 100, 60, 50, 30, 25, 15, 10, 5};

// Repeats a request that a signal interrupted, so that a stray signal does not end a list early.
// errno counts only after -1, so a fake ioctl that returns -1 must set it too: an EINTR left over
// from before would keep the loop going.
int call(const V4l2Ioctl& ioctl, unsigned long request, void* argument) {
    int result;
    do {
        result = ioctl(request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

struct Size {
    int width;
    int height;
};

// Asks for index 0, 1, 2 and so on until the driver refuses one, which is how V4L2 marks the end
// of a list. Any other error ends it the same way, and the sizes found so far are kept.
std::vector<Size> frameSizes(const V4l2Ioctl& ioctl, std::uint32_t format) {
    std::vector<Size> sizes;
    for (std::uint32_t index = 0;; ++index) {
        // Made anew each turn, so that nothing of the last answer goes back to the driver and the
        // reserved fields are zero.
        v4l2_frmsizeenum size{};
        size.index = index;
        size.pixel_format = format;
        if (call(ioctl, VIDIOC_ENUM_FRAMESIZES, &size) == -1) break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back(
                {static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height)});
            continue;
        }
        // A range (stepwise or continuous) is the only entry there is.
        const auto& s = size.stepwise;
        // A size fits when it lies within the range and a whole number of steps above the minimum.
        // With a minimum height of 120 and a step of 32, 1080 fits (960 is 30 steps) and 720 does
        // not (600 leaves 24). The minimum is compared first, so the unsigned subtraction cannot
        // wrap.
        const auto fits = [&s](std::uint32_t w, std::uint32_t h) {
            // A step of 0 counts as 1, since the remainder below would otherwise divide by zero.
            const std::uint32_t stepw = std::max<std::uint32_t>(s.step_width, 1);
            const std::uint32_t steph = std::max<std::uint32_t>(s.step_height, 1);
            return w >= s.min_width && w <= s.max_width && h >= s.min_height && h <= s.max_height &&
                   (w - s.min_width) % stepw == 0 && (h - s.min_height) % steph == 0;
        };
        // The largest size goes in even when it is not a common one.
        if (s.max_width > 0 && s.max_height > 0) {
            sizes.push_back({static_cast<int>(s.max_width), static_cast<int>(s.max_height)});
        }
        for (const auto& [w, h] : commonSizes) {
            if (fits(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h))) {
                sizes.push_back({w, h});
            }
        }
        break;
    }
    return sizes;
}

// Turns the seconds between frames into frames per second: 1/30 gives 30, and 1001/30000 about
// 29.97. A fraction with a zero in it gives 0, which callers take as no rate.
double rateOf(const v4l2_fract& interval) {
    if (interval.numerator == 0 || interval.denominator == 0) return 0;
    return static_cast<double>(interval.denominator) / interval.numerator;
}

std::vector<double> frameRates(const V4l2Ioctl& ioctl, std::uint32_t format, Size size) {
    std::vector<double> rates;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_frmivalenum interval{};
        interval.index = index;
        interval.pixel_format = format;
        interval.width = static_cast<std::uint32_t>(size.width);
        interval.height = static_cast<std::uint32_t>(size.height);
        if (call(ioctl, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == -1) break;
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            const double fps = rateOf(interval.discrete);
            if (fps > 0) rates.push_back(fps);
            continue;
        }
        // The shortest interval is the fastest rate.
        const double fastest = rateOf(interval.stepwise.min);
        const double slowest = rateOf(interval.stepwise.max);
        if (fastest > 0) rates.push_back(fastest);
        for (double fps : commonRates) {
            // The fastest rate is already in the list, so a common rate that counts as the same is
            // left out. An unknown slowest rate is 0 and sets no lower bound.
            if (fps < fastest && fps >= slowest && !sameRate(fps, fastest)) rates.push_back(fps);
        }
        break;
    }
    return rates;
}

}  // namespace

std::vector<CameraMode> v4l2Modes(const V4l2Ioctl& ioctl) {
    v4l2_capability capability{};
    if (call(ioctl, VIDIOC_QUERYCAP, &capability) == -1) return {};
    // `capabilities` covers the whole physical device, `device_caps` just the node that was
    // opened. A camera's metadata node may show video capture in the first but not in the second,
    // so the second decides where the driver fills it in.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS)
                                   ? capability.device_caps
                                   : capability.capabilities;
    std::uint32_t type;
    if (caps & V4L2_CAP_VIDEO_CAPTURE) {
        type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    } else if (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) {
        type = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    } else {
        return {};
    }

    std::vector<CameraMode> modes;
    for (std::uint32_t index = 0;; ++index) {
        v4l2_fmtdesc format{};
        format.index = index;
        format.type = type;
        if (call(ioctl, VIDIOC_ENUM_FMT, &format) == -1) break;
        // An unreadable format is passed over without ending the list, as readable ones may
        // follow.
        if (std::find(readable.begin(), readable.end(), format.pixelformat) == readable.end()) {
            continue;
        }
        for (const Size size : frameSizes(ioctl, format.pixelformat)) {
            // Also catches a width or height too large for int, which the cast has made negative.
            if (size.width <= 0 || size.height <= 0) continue;
            // A size for which the driver names no rate adds no mode.
            for (const double fps : frameRates(ioctl, format.pixelformat, size)) {
                modes.push_back({size.width, size.height, fps, format.pixelformat});
            }
        }
    }
    sortModes(modes);
    return modes;
}

namespace {

// The device behind OpenCV's index, open for as long as the object lives.
class Device {
public:
    // A negative index or a failed open leaves the handle at -1, which isOpen() reports and the
    // destructor leaves alone.
    explicit Device(int index) {
        if (index < 0) return;
        const std::string path = "/dev/video" + std::to_string(index);
        // Reading access is enough for these queries, and O_CLOEXEC keeps the descriptor out of
        // programs started meanwhile.
        handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Device() {
        if (handle >= 0) ::close(handle);
    }
    // A copy would close the same descriptor a second time.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    bool isOpen() const { return handle >= 0; }
    // The function returned holds a pointer to this object, so it must not be used after the
    // Device is gone.
    V4l2Ioctl ioctl() const {
        return [this](unsigned long request, void* argument) {
            return ::ioctl(handle, request, argument);
        };
    }

private:
    int handle = -1;
};

}  // namespace

std::vector<CameraMode> v4l2Modes(int index) {
    const Device device(index);
    if (!device.isOpen()) return {};
    return v4l2Modes(device.ioctl());
}

std::string v4l2CameraName(int index) {
    const Device device(index);
    if (!device.isOpen()) return {};
    v4l2_capability capability{};
    if (call(device.ioctl(), VIDIOC_QUERYCAP, &capability) == -1) return {};
    // The card name is a fixed array of unsigned bytes; strnlen stops at its end should no
    // terminating zero come before.
    const auto* card = reinterpret_cast<const char*>(capability.card);
    return std::string(card, strnlen(card, sizeof capability.card));
}

}  // namespace devices

#endif  // __linux__
