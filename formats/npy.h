#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The NPY array file format, as far as a one-dimensional array of texts or numbers goes.
// No file access: bytes in, bytes out.
namespace formats::npy {

// One element as read: a text (code points), a whole number, or a floating-point number.
using Element = std::variant<std::u32string, std::int64_t, double>;

// The file bytes of a version 1.0 file holding the texts as a one-dimensional
// little-endian Unicode array ('<U' + the longest text's length, at least 1), zero padded.
std::string writeTexts(const std::vector<std::u32string>& texts);

struct ReadResult {
    std::vector<Element> elements;  // valid when error is empty
    std::string error;              // why the bytes are not a usable array
};

// Reads a one-dimensional array of Unicode texts of any width and either byte order, or
// of signed or unsigned integers, or of floating-point numbers (versions 1 to 3).
// Everything else, and every file whose header or length does not hold up, is refused.
ReadResult read(std::string_view bytes);

// An element as a whole number: a text of an optional sign and digits, an integer, or a
// finite floating-point number with its fraction cut off toward zero. None otherwise.
std::optional<std::int64_t> wholeNumber(const Element& element);

// An element as text: a text as it is, a number as its shortest decimal text.
std::u32string text(const Element& element);

}  // namespace formats::npy
