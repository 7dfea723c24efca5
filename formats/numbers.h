#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formats {

// Reads a whole text as a floating-point number the way a user types one: blanks around it,
// a sign, a decimal point and an exponent are allowed, as are "inf" and "nan". Anything else
// left over makes the text not a number.
std::optional<double> readReal(std::string_view text);

// A value as the files we write carry it: rounded to 15 significant decimal digits, which a
// double always holds. The error of binary arithmetic falls away (2.8 / 10 becomes 0.28, not
// 0.27999999999999997) while every value typed, read or worked out to 15 digits stays what
// it was. Zero, infinities and not-a-number pass unchanged.
double carried(double value);

// The shortest text that reads back as carried(value): "0.28", "400", "0.00390625", "1e-05";
// no locale is read. Infinities and not-a-number give "inf", "-inf" and "nan".
std::string carriedText(double value);

}  // namespace formats
