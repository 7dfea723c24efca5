#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The extensions of the videos the program writes: what the live view shows (AVI), and the
// camera's own frames (SER).
inline const std::vector<std::string> videoExtensions{"avi", "ser"};

// The running number to save under, from `typed` on: the first under which none of the
// names stem + number + ending, for each of `endings`, is `taken`. `typed` itself, as typed,
// when its names are free; otherwise the first free number after it, in plain decimal.
// Nothing when `typed` is no whole number.
std::optional<std::string> freeImageNumber(std::string_view stem, std::string_view typed,
                                           const std::vector<std::string>& endings,
                                           const std::function<bool(const std::string&)>& taken);

// What follows stem + number in the names of every picture that shares a running number:
// the still with the given extension, each video (with the time-lapse part when there is a
// period), and the record beside each (".json" added).
std::vector<std::string> pictureEndings(std::string_view stillExtension,
                                        std::optional<double> timelapse);

// A still's file name: stem + number + "." + extension, the number as typed (none with
// auto-numbering off).
std::string stillFileName(std::string_view stem, std::optional<std::string_view> number,
                          std::string_view extension);

// A video's file name: stem + number + "_TL" + period + "sec" + "." + extension, the
// time-lapse part only for a time-lapse recording.
std::string videoFileName(std::string_view stem, std::optional<std::string_view> number,
                          std::optional<double> timelapse, std::string_view extension = "avi");

}  // namespace formats
