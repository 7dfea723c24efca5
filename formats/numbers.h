#pragma once

#include <optional>
#include <string_view>

namespace formats {

// Reads a whole text as a floating-point number the way a user types one: blanks around it,
// a sign, a decimal point and an exponent are allowed, as are "inf" and "nan". Anything else
// left over makes the text not a number.
std::optional<double> readReal(std::string_view text);

}  // namespace formats
