#pragma once

// The SER file of planetary and lunar imaging: a 178-byte header, the frames one after the
// other, uncompressed, and a trailer of one capture time a frame. Every stacking and measuring
// program in the field reads it.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace formats {

inline constexpr int serHeaderSize = 178;
// Where the frame count sits in the header: rewritten as the file grows.
inline constexpr int serFrameCountOffset = 38;
inline constexpr int serTextSize = 40;  // observer, instrument, telescope

// The colour ids of the frames as stored.
enum class SerColour : std::int32_t {
    mono = 0,
    rgb = 100,
    bgr = 101,  // a camera's frames as OpenCV holds them: stored without a conversion
};

struct SerHeader {
    SerColour colour = SerColour::bgr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 8;  // bits a sample: 8, or up to 16 in two bytes
    std::uint32_t frames = 0;
    std::string observer;
    std::string instrument;  // the camera
    std::string telescope;
    std::int64_t localTicks = 0;  // the first frame's time on the local clock
    std::int64_t utcTicks = 0;    // and in UTC

    bool operator==(const SerHeader&) const = default;
    int planes() const { return colour == SerColour::mono ? 1 : 3; }
    int bytesPerSample() const { return depth > 8 ? 2 : 1; }
    std::int64_t frameBytes() const {
        return std::int64_t{width} * height * planes() * bytesPerSample();
    }
};

// Times in SER files: 100 ns ticks since the start of the year 1 (0001-01-01 00:00).
std::int64_t serTicks(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point fromSerTicks(std::int64_t ticks);

// The header's bytes. Texts longer than their field are cut at a character's start (UTF-8);
// shorter ones are padded with zeros.
std::array<std::uint8_t, serHeaderSize> encodeSerHeader(const SerHeader& header);
// The header of a file's first bytes; nothing unless they start with a SER header of colour
// mono, RGB or BGR with a sound size and depth.
std::optional<SerHeader> decodeSerHeader(const std::uint8_t* data, std::size_t size);

// The trailer's bytes: each time as 8 bytes, little-endian.
std::vector<std::uint8_t> encodeSerTrailer(const std::vector<std::int64_t>& ticks);

// A SER file as a reader sees it: where its trailer starts, and whether the file holds every
// frame its header counts and the trailer after them.
struct SerLayout {
    std::int64_t framesEnd = 0;   // the first byte after the last counted frame
    std::int64_t trailerEnd = 0;  // the first byte after a whole trailer
};
SerLayout serLayout(const SerHeader& header);

}  // namespace formats
