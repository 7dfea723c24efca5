/*
 * Makes the file names of stills and videos and finds the running number they share. Running
 * numbers are handled as decimal text, not as integers, so their length has no fixed limit:
 * nextImageNumber checks and steps the text, and freeImageNumber repeats that until the caller's
 * test finds no name taken. pictureEndings lists the endings to test and has to spell them as
 * stillFileName and videoFileName do, or a number could pass as free while its file exists.
 * periodText gives the time-lapse part to both sides.
 */
#include "formats/outputnames.h"

#include <charconv>
#include <cmath>

namespace formats {

namespace {

// Reads no locale, unlike std::isspace, which also must not be given a negative char.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Adds one to a run of decimal digits without leading zeros ("0" for zero).
std::string increment(std::string digits) {
    // Carries from the last digit: in 129 the 9 becomes 0 and the 2 becomes 3, giving 130.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    // Reached only when each digit was a 9 (or there was none): 999 has become 000 and gets its 1
    // in front.
    return '1' + digits;
}

// Takes one from a run of decimal digits without leading zeros that stands for at least 1.
std::string decrement(std::string digits) {
    // Borrows from the last digit: 100 becomes 099. A lone 0 would turn into 9, hence the need for
    // at least 1.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '0') {
            --*it;
            break;
        }
        *it = '9';
    }
    // Drops the zero a borrow can leave in front, 099 to 99; from 1 nothing but a zero is left,
    // which is kept as "0".
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : digits.substr(first);
}

}  // namespace

std::string periodText(double seconds) {
    if (std::isnan(seconds)) return "nan";
    if (std::isinf(seconds)) return seconds < 0 ? "-inf" : "inf";

    // The shortest round-trip digits, taken from the exponent form: d[.ddd]e±XX.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::scientific);
    (void)ec;  // 64 characters hold any double
    const std::string_view text(buffer, end - buffer);
    const auto e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    std::string_view power = text.substr(e + 1);
    // from_chars accepts no plus sign, so the sign is noted, cut off and applied by hand.
    const bool tiny = power.front() == '-';
    power.remove_prefix(1);  // to_chars always writes the exponent's sign
    int exponent = 0;
    std::from_chars(power.data(), power.data() + power.size(), exponent);
    if (tiny) exponent = -exponent;

    // Set aside so that zeros can go in front of the digits. Negative zero keeps it too and gives
    // "-0.0".
    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }

    if (seconds == 0.0 || (exponent >= -4 && exponent < 16)) {
        std::string out;
        // 0.00025 is 2.5e-04: three zeros follow the point, then the digits 25.
        if (exponent < 0) {
            out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else {
            // An exponent of n puts n + 1 digits before the point. 1200 is 1.2e+03, so 12 is
            // filled up to four digits and gives "1200.0"; 12.5 is 1.25e+01, so 125 is split after
            // two.
            const auto whole = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out = digits + std::string(whole - digits.size(), '0') + ".0";
            } else {
                out = digits.substr(0, whole) + "." + digits.substr(whole);
            }
        }
        return sign + out;
    }

    // to_chars already writes the sign and at least two exponent digits.
    return sign + std::string(mantissa) + std::string(text.substr(e));
}

std::optional<std::string> nextImageNumber(std::string_view typed) {
    while (!typed.empty() && isBlank(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && isBlank(typed.back())) typed.remove_suffix(1);
    bool negative = false;
    if (!typed.empty() && (typed.front() == '+' || typed.front() == '-')) {
        negative = typed.front() == '-';
        typed.remove_prefix(1);
    }
    // Blanks alone or a bare sign end here.
    if (typed.empty()) return std::nullopt;
    for (char c : typed) {
        if (!isDigit(c)) return std::nullopt;
    }
    const auto first = typed.find_first_not_of('0');
    if (first == std::string_view::npos) return std::string("1");  // 0, -0, 000
    // Leading zeros go, so the number after 007 is 8, not 008.
    const std::string magnitude(typed.substr(first));
    if (!negative) return increment(magnitude);
    // One more than a negative number has a magnitude one smaller: -10 gives -9, and -1 gives 0
    // without a sign.
    const std::string less = decrement(magnitude);
    return less == "0" ? less : "-" + less;
}

std::optional<std::string> freeImageNumber(std::string_view stem, std::string_view typed,
                                           const std::vector<std::string>& endings,
                                           const std::function<bool(const std::string&)>& taken) {
    // This one check covers the dereference in the loop below: each later number is
    // nextImageNumber's own output, which it accepts again.
    if (!nextImageNumber(typed)) return std::nullopt;
    // One taken ending rules the number out for all: a leftover video or record blocks it for a
    // still as well.
    const auto free = [&](const std::string& number) {
        const std::string start = std::string(stem) + number;
        for (const std::string& ending : endings) {
            if (taken(start + ending)) return false;
        }
        return true;
    };
    // Tried first exactly as typed, zeros and blanks included: 007 is tested as 007, and only then
    // 8.
    std::string number(typed);
    // Each number passed over has a file of its own, so this ends after at most as many
    // steps as there are files.
    while (!free(number)) number = *nextImageNumber(number);
    return number;
}

std::vector<std::string> pictureEndings(std::string_view stillExtension,
                                        std::optional<double> timelapse) {
    // For "tif" and a period of 2.5 the list starts with .tif, .avi, _TL2.5sec.avi, .ser and
    // _TL2.5sec.ser.
    std::vector<std::string> endings{"." + std::string(stillExtension)};
    for (const std::string& extension : videoExtensions) {
        endings.push_back("." + extension);
        if (timelapse) endings.push_back("_TL" + periodText(*timelapse) + "sec." + extension);
    }
    // The count is fixed first because the loop appends to the same vector; testing endings.size()
    // instead would never end.
    const std::size_t pictures = endings.size();
    for (std::size_t i = 0; i < pictures; ++i) endings.push_back(endings[i] + ".json");
    return endings;
}

std::string stillFileName(std::string_view stem, std::optional<std::string_view> number,
                          std::string_view extension) {
    std::string name(stem);
    if (number) name += *number;
    name += '.';
    name += extension;
    return name;
}

// The stem "moon", number 7, a period of 2 and "ser" give "moon7_TL2.0sec.ser".
std::string videoFileName(std::string_view stem, std::optional<std::string_view> number,
                          std::optional<double> timelapse, std::string_view extension) {
    std::string name(stem);
    if (number) name += *number;
    if (timelapse) name += "_TL" + periodText(*timelapse) + "sec";
    return name + "." + std::string(extension);
}

}  // namespace formats
