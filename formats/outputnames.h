#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formats {

// The shortest text that reads back as the same double: whole numbers get ".0" (1.0, -1.0),
// values from 1e-4 up to below 1e16 (and zero) are positional, all others in exponent form
// with a sign and at least two exponent digits (1e-05, 2.5e+16); "inf", "-inf" and "nan".
// Independent of the locale.
std::string periodText(double seconds);

// The running number after `typed`: its whole-number value plus one in plain decimal.
// Blanks around the number and one sign are allowed and the number may have any length;
// anything else (empty, a fraction, letters) gives nothing.
std::optional<std::string> nextImageNumber(std::string_view typed);

// A still's file name: stem + number + "." + extension, the number as typed (none with
// auto-numbering off).
std::string stillFileName(std::string_view stem, std::optional<std::string_view> number,
                          std::string_view extension);

// A video's file name: stem + number + "_TL" + period + "sec" + ".avi", the time-lapse part
// only for a time-lapse recording.
std::string videoFileName(std::string_view stem, std::optional<std::string_view> number,
                          std::optional<double> timelapse);

}  // namespace formats
