/*
 * Turns camera modes into text and back, and orders and searches lists of them. A mode parsed from
 * text has its pixel format left at 0, which findMode takes as a wildcard, so the listed mode it
 * returns supplies the format. The first match wins there, so in a list that went through
 * sortModes the order the formats came in decides between them. Lookup, sorting and the removal of
 * repeats share sameRate as their test of equal rates.
 */
#include "devices/cameramode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace devices {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be reached too:
    // "1080p" would otherwise pass as 1080.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::string rateText(double fps) {
    char buffer[32];
    // Trailing zeros go first, then a bare point: 30 becomes "30.000", "30." and "30", while 29.97
    // stops at "29.97".
    std::snprintf(buffer, sizeof buffer, "%.3f", fps);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::string fourccText(std::uint32_t fourcc) {
    if (fourcc == 0) return "    ";
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        // The first character sits in the lowest byte, as fourccOf packs it: 0x47504A4D reads
        // MJPG.
        const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        text[i] = (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

std::string CameraMode::text() const {
    return std::to_string(width) + "x" + std::to_string(height) + "@" + rateText(fps);
}

std::string CameraMode::description() const {
    if (fourcc == 0) return text();
    std::string format = fourccText(fourcc);
    while (!format.empty() && format.back() == ' ') format.pop_back();
    return text() + " " + format;
}

CameraMode defaultCameraMode() { return {3840, 2160, 30.0, fourccOf('M', 'J', 'P', 'G')}; }

std::optional<CameraMode> parseCameraMode(std::string_view text) {
    text = trimmed(text);
    const auto x = text.find_first_of("xX");
    const auto at = text.find('@');
    if (x == std::string_view::npos || at == std::string_view::npos || at < x) return std::nullopt;
    const auto width = wholeNumber(text.substr(0, x));
    // In "1920x1080@60" x is 4 and at is 9, so the height is the 4 characters from 5.
    const auto height = wholeNumber(text.substr(x + 1, at - x - 1));
    const std::string_view ratetext = text.substr(at + 1);
    double fps = 0;
    const auto [end, error] = std::from_chars(ratetext.data(), ratetext.data() + ratetext.size(),
                                              fps, std::chars_format::fixed);
    if (!width || !height || ratetext.empty() || error != std::errc() ||
        end != ratetext.data() + ratetext.size()) {
        return std::nullopt;
    }
    // from_chars also reads "inf" and "nan": the negated comparison turns away not-a-number,
    // isfinite infinity.
    if (*width <= 0 || *height <= 0 || !(fps > 0) || !std::isfinite(fps)) return std::nullopt;
    return CameraMode{*width, *height, fps, 0};
}

// Relative to the larger rate: at 60 the tolerance is 0.006, so 59.94 stays apart.
bool sameRate(double a, double b) { return std::abs(a - b) <= 1e-4 * std::max(a, b); }

std::optional<CameraMode> findMode(const std::vector<CameraMode>& modes, const CameraMode& wanted) {
    for (const CameraMode& mode : modes) {
        if (mode.width == wanted.width && mode.height == wanted.height &&
            sameRate(mode.fps, wanted.fps) &&
            (wanted.fourcc == 0 || wanted.fourcc == mode.fourcc)) {
            return mode;
        }
    }
    return std::nullopt;
}

void sortModes(std::vector<CameraMode>& modes) {
    std::stable_sort(modes.begin(), modes.end(), [](const CameraMode& a, const CameraMode& b) {
        // Widened before multiplying, so that large sizes cannot overflow int.
        const long long areaA = static_cast<long long>(a.width) * a.height;
        const long long areaB = static_cast<long long>(b.width) * b.height;
        if (areaA != areaB) return areaA > areaB;
        if (a.width != b.width) return a.width > b.width;
        return a.fps > b.fps && !sameRate(a.fps, b.fps);
    });
    std::vector<CameraMode> unique;
    for (const CameraMode& mode : modes) {
        // Searches all modes kept so far, since repeats need not be neighbours: MJPG, YUYV, MJPG
        // at one size and rate.
        const bool seen = std::any_of(unique.begin(), unique.end(), [&](const CameraMode& m) {
            return m.width == mode.width && m.height == mode.height && sameRate(m.fps, mode.fps) &&
                   m.fourcc == mode.fourcc;
        });
        if (!seen) unique.push_back(mode);
    }
    modes = std::move(unique);
}

}  // namespace devices
