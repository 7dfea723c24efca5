/*
 * Turns a SerHeader and a list of capture times into the bytes of a SER file's header and trailer,
 * and a header's bytes back into a SerHeader. The functions work on memory alone, so reading and
 * writing the file is up to the caller. Encoder and decoder share fixed byte offsets: a change to
 * one needs the same change in the other. serLayout works out from a header where the frames and
 * the trailer after them end.
 */
#include "formats/serfile.h"

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

// The array has 15 bytes with its closing zero; the 14 that are copied and compared leave that
// zero out.
constexpr char fileId[] = "LUCAM-RECORDER";
// 0001-01-01 to 1970-01-01 in 100 ns ticks.
constexpr std::int64_t unixEpochTicks = 621355968000000000;

// Every number in the file is little-endian, whatever the machine.
void put32(std::uint8_t* at, std::int32_t value) {
    // Lowest byte first: a width of 1920, 0x780, is stored as 80 07 00 00.
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put64(std::uint8_t* at, std::int64_t value) {
    const auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t get32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    // Widened before the shift: a plain byte would become a signed int, and 0x80 or more shifted
    // by 24 would run into its sign bit.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{at[i]} << (8 * i);
    return static_cast<std::int32_t>(v);
}

std::int64_t get64(const std::uint8_t* at) {
    std::uint64_t v = 0;
    // Widened to 64 bits first, since an int cannot be shifted by 32 or more.
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{at[i]} << (8 * i);
    return static_cast<std::int64_t>(v);
}

void putText(std::uint8_t* at, const std::string& text) {
    // text[n] is the first byte left out. With 39 plain letters and a two-byte character, n starts
    // at 40, finds that character's second byte there and steps back to 39, so the character is
    // dropped whole.
    std::size_t n = std::min<std::size_t>(text.size(), serTextSize);
    // Not in the middle of a UTF-8 character: back to the start of the one cut.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memset(at, 0, serTextSize);
    std::memcpy(at, text.data(), n);
}

std::string getText(const std::uint8_t* at) {
    const auto* chars = reinterpret_cast<const char*>(at);
    // A text that fills its 40 bytes has no zero after it; the bound keeps the search out of the
    // next field.
    return std::string(chars, strnlen(chars, serTextSize));
}

}  // namespace

std::int64_t serTicks(std::chrono::system_clock::time_point time) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    // Rounds towards the earlier tick before 1970 too: 50 ns before it gives tick -1, not 0.
    return unixEpochTicks + std::chrono::floor<Ticks>(time.time_since_epoch()).count();
}

std::chrono::system_clock::time_point fromSerTicks(std::int64_t ticks) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    // The shift to 1970 comes off before the conversion: 64 bits of nanoseconds reach only some
    // 292 years, too few for ticks counted from year 1.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            Ticks(ticks - unixEpochTicks)));
}

std::array<std::uint8_t, serHeaderSize> encodeSerHeader(const SerHeader& header) {
    // The fields fill the header without a gap: the 14-byte id, seven 4-byte numbers from 14,
    // three 40-byte texts from 42 and two 8-byte times from 162, 178 bytes in all.
    std::array<std::uint8_t, serHeaderSize> bytes{};
    std::memcpy(bytes.data(), fileId, 14);
    put32(&bytes[14], 0);  // LuID: no Lumenera camera
    put32(&bytes[18], static_cast<std::int32_t>(header.colour));
    // The byte order of 16-bit samples. The format's own description says 0 means big-endian,
    // but the programs that write and read SER files in the field (Siril and SER Player among
    // them) have long written 0 with little-endian samples and read 0 as little-endian. So:
    // 0, and the samples little-endian.
    put32(&bytes[22], 0);
    put32(&bytes[26], header.width);
    put32(&bytes[30], header.height);
    put32(&bytes[34], header.depth);
    put32(&bytes[serFrameCountOffset], static_cast<std::int32_t>(header.frames));
    putText(&bytes[42], header.observer);
    putText(&bytes[82], header.instrument);
    putText(&bytes[122], header.telescope);
    put64(&bytes[162], header.localTicks);
    put64(&bytes[170], header.utcTicks);
    return bytes;
}

std::optional<SerHeader> decodeSerHeader(const std::uint8_t* data, std::size_t size) {
    // The size is tested first, so that a short buffer is not read past its end.
    if (size < static_cast<std::size_t>(serHeaderSize) || std::memcmp(data, fileId, 14) != 0) {
        return std::nullopt;
    }
    SerHeader header;
    const std::int32_t colour = get32(&data[18]);
    // Tested before the cast, so that header.colour holds one of the named values, on which
    // planes() relies.
    if (colour != 0 && colour != 100 && colour != 101) return std::nullopt;
    header.colour = static_cast<SerColour>(colour);
    header.width = get32(&data[26]);
    header.height = get32(&data[30]);
    header.depth = get32(&data[34]);
    header.frames = static_cast<std::uint32_t>(get32(&data[serFrameCountOffset]));
    if (header.width <= 0 || header.height <= 0 || header.depth < 1 || header.depth > 16) {
        return std::nullopt;
    }
    header.observer = getText(&data[42]);
    header.instrument = getText(&data[82]);
    header.telescope = getText(&data[122]);
    header.localTicks = get64(&data[162]);
    header.utcTicks = get64(&data[170]);
    return header;
}

std::vector<std::uint8_t> encodeSerTrailer(const std::vector<std::int64_t>& ticks) {
    std::vector<std::uint8_t> bytes(ticks.size() * 8);
    for (std::size_t i = 0; i < ticks.size(); ++i) put64(&bytes[i * 8], ticks[i]);
    return bytes;
}

SerLayout serLayout(const SerHeader& header) {
    SerLayout layout;
    // Ten 640 x 480 bgr frames of 8 bits take 921600 bytes each, so framesEnd is 9216178 and
    // trailerEnd, 80 bytes on, 9216258.
    layout.framesEnd = serHeaderSize + header.frameBytes() * header.frames;
    layout.trailerEnd = layout.framesEnd + std::int64_t{8} * header.frames;
    return layout;
}

}  // namespace formats
