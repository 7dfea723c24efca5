#include "formats/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace formats {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit of a decimal number without sign that
// from_chars accepted: 2 for "123.4", -3 for "0.00123", 402 for "1.5e400". Reads no locale.
long long decimalMagnitude(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            digits.remove_prefix(1);
        }
        for (const char c : digits) {
            // Far beyond any double either way; saturate rather than overflow.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    const std::size_t point = mantissa.find('.');
    const std::size_t whole = point == std::string_view::npos ? mantissa.size() : point;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        if (isDigit(mantissa[i]) && mantissa[i] != '0') {
            const long long position = i < whole ? static_cast<long long>(whole - i - 1)
                                                 : -static_cast<long long>(i - whole);
            return position + exponent;
        }
    }
    return std::numeric_limits<long long>::min();  // all zeros: never out of range
}

}  // namespace

std::optional<double> readReal(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);

    // from_chars takes a minus but no plus; the plus is ours to strip.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;

    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here. A value too large for a double is infinity
        // to the user, one too small (below the smallest subnormal) is zero.
        value = decimalMagnitude(text) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

double carried(double value) {
    if (!std::isfinite(value) || value == 0.0) return value;
    // d.dddddddddddddde+XX: 15 significant digits, then the double nearest to them.
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
    double rounded = value;
    std::from_chars(text, written.ptr, rounded, std::chars_format::scientific);
    return rounded;
}

std::string carriedText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, carried(value));
    return std::string(text, written.ptr);
}

}  // namespace formats
