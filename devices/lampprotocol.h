#pragma once

#include <charconv>
#include <string>
#include <string_view>

// The lamp's line protocol, shared by the program and the lamp emulator. Every line is
// ASCII; the program ends its lines with LF alone. The one line the program reads is the
// lamp's identification reply, which ends in CR LF and is compared whole.
namespace lamp {

inline constexpr int baudrate = 115200;
inline constexpr char lineend = '\n';

// Program to lamp.
inline constexpr std::string_view identifyquestion = "ard.areyouamicroscope";
inline constexpr std::string_view modeprefix = "ard.mode";             // + a Mode's number
inline constexpr std::string_view intensityprefix = "ard.lampintens";  // + 0 to 254

// Lamp to program: the whole reply to the identification question, CR LF included.
inline constexpr std::string_view identificationreply = "microscope-lamp\r\n";
static_assert(identificationreply.size() == 17);

// The most bytes read for a reply: a device that streams without a line end cannot make
// the program wait or grow beyond this.
inline constexpr int replylimit = 64;

// The lamp's modes, numbered as the mode line sends them and as the program's mode
// selector lists them.
enum class Mode { off, brightfield, darkfieldwhite, darkfieldred, darkfieldgreen, darkfieldblue };
inline constexpr int modecount = static_cast<int>(Mode::darkfieldblue) + 1;
constexpr bool isdarkfield(Mode mode) { return mode >= Mode::darkfieldwhite; }

// The byte sent for a slider position s (0 to 100): the integer part of 2.55 * s in
// double precision, so 100 gives 254 and the lamp's full 255 is never asked for.
constexpr int intensityvalue(int s) { return static_cast<int>(2.55 * s); }

inline std::string numberedline(std::string_view prefix, int n) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::string line(prefix);
    line.append(digits, end);
    line += lineend;
    return line;
}

inline std::string questionline() { return std::string(identifyquestion) + lineend; }
inline std::string modeline(int mode) { return numberedline(modeprefix, mode); }
inline std::string intensityline(int value) { return numberedline(intensityprefix, value); }

}  // namespace lamp
