#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devices {

// A way a camera can run: frame size, frame rate and the pixel format it sends (a V4L2 or
// DirectShow four-character code: MJPG, YUYV, GREY ...).
struct CameraMode {
    int width = 0;
    int height = 0;
    double fps = 0;
    std::uint32_t fourcc = 0;  // 0: any (a mode asked for by size and rate only)

    bool operator==(const CameraMode&) const = default;
    // "1920x1080@60"; the rate with up to three decimals, as short as it reads back.
    std::string text() const;
    // "1920x1080@60 MJPG": with the pixel format, for lists.
    std::string description() const;
};

constexpr std::uint32_t fourccOf(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
// The code's four characters; blanks for a code of 0.
std::string fourccText(std::uint32_t fourcc);

// What the program asks of a camera whose modes nobody can list: 3840 x 2160 at 30 frames a
// second in MJPG.
CameraMode defaultCameraMode();

// Reads "WxH@FPS" (blanks around it allowed, the rate may have decimals), as typed on the
// command line; the pixel format is left open. Nothing for anything else or a size or rate
// that is not positive.
std::optional<CameraMode> parseCameraMode(std::string_view text);

// Two rates a camera treats as the same (29.97 and 30 are not; 30 and 30.0003 are).
bool sameRate(double a, double b);

// The listed mode that a request names: the same size, the same rate and, when the request
// gives one, the same pixel format; the first such in the list's order. Nothing when the list
// has none.
std::optional<CameraMode> findMode(const std::vector<CameraMode>& modes, const CameraMode& wanted);

// Largest frames first, then the fastest rates; modes that differ only in their pixel format
// keep the order they came in (the driver's). Exact repeats go.
void sortModes(std::vector<CameraMode>& modes);

}  // namespace devices
