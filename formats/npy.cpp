/*
 * Converts between NPY file bytes and one-dimensional arrays of texts or numbers. read works from
 * the outside in: magic and version, header length, the dictionary through HeaderParser, the
 * element type through parseDescr, then the data length, and only then the elements. A failed
 * check ends the reading with a reason and no elements. writeTexts builds a file in the same
 * layout. wholeNumber and text turn one element into the form a caller needs, whatever type it was
 * stored as.
 */
#include "formats/npy.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace formats::npy {

namespace {

// Six bytes: the hex escape ends at N, which is not a hex digit.
constexpr std::string_view magic = "\x93NUMPY";
// Header and data start on this boundary, as numpy writes them.
constexpr std::size_t alignment = 64;

// Lowest byte first, whatever the machine's own order: 118 in two bytes is 76 00 in hex.
void putLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds the value from its most significant byte down, so little-endian input is walked
// backwards: the bytes 01 02 give 0x0201 little-endian and 0x0102 big-endian. Room for at most 8
// bytes.
std::uint64_t getUnsigned(const unsigned char* p, int bytes, bool littleEndian) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const int at = littleEndian ? bytes - 1 - i : i;
        value = (value << 8) | p[at];
    }
    return value;
}

// --- the header: a Python dictionary literal of strings, booleans and integer tuples ---

struct Value {
    // The kind tells which of the other fields holds the value; the rest keep their defaults.
    enum Kind { None, Text, Boolean, Tuple } kind = None;
    std::string text;
    bool boolean = false;
    std::vector<std::uint64_t> tuple;
};

// A cursor moves once through the text and never goes back. The parser holds only a view, so the
// text must outlive it. When parse returns false, its outputs may already be partly filled.
class HeaderParser {
public:
    explicit HeaderParser(std::string_view text) : s(text) {}

    // Fills descr, fortran and shape; false on anything that is not such a dictionary.
    bool parse(std::string& descr, bool& fortran, std::vector<std::uint64_t>& shape) {
        bool haveDescr = false, haveFortran = false, haveShape = false;
        blanks();
        if (!eat('{')) return false;
        for (;;) {
            blanks();
            // Tested at the head of each round, so a comma before the closing brace is accepted,
            // as writeTexts and numpy put one there. An empty dictionary also gets out here and
            // fails the final test.
            if (eat('}')) break;
            Value key, value;
            if (!parseValue(key) || key.kind != Value::Text) return false;
            blanks();
            if (!eat(':')) return false;
            blanks();
            if (!parseValue(value)) return false;
            // Each key is taken once and with its own kind of value. A repeated key, an unknown
            // one or a wrong kind falls through to the refusal at the end of the chain.
            if (key.text == "descr" && value.kind == Value::Text && !haveDescr) {
                descr = value.text;
                haveDescr = true;
            } else if (key.text == "fortran_order" && value.kind == Value::Boolean &&
                       !haveFortran) {
                fortran = value.boolean;
                haveFortran = true;
            } else if (key.text == "shape" && value.kind == Value::Tuple && !haveShape) {
                shape = value.tuple;
                haveShape = true;
            } else {
                return false;
            }
            blanks();
            if (eat(',')) continue;
            blanks();
            if (!eat('}')) return false;
            break;
        }
        // Only padding may follow.
        blanks();
        return at == s.size() && haveDescr && haveFortran && haveShape;
    }

private:
    void blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r'))
            ++at;
    }
    bool eat(char c) {
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Near the end of the text substr gives a shorter piece, which simply does not match. The
    // cursor never passes the end, so substr does not throw.
    bool word(std::string_view w) {
        if (s.substr(at, w.size()) != w) return false;
        at += w.size();
        return true;
    }
    // Expects the cursor on the value's first character; callers skip blanks before it.
    bool parseValue(Value& v) {
        if (at >= s.size()) return false;
        const char c = s[at];
        if (c == '\'' || c == '"') {
            ++at;
            const std::size_t end = s.find(c, at);
            if (end == std::string_view::npos) return false;
            v.kind = Value::Text;
            v.text = std::string(s.substr(at, end - at));
            // Escapes are not interpreted, and an escaped quote would already have ended the text
            // too early, so a backslash refuses the header.
            if (v.text.find('\\') != std::string::npos) return false;
            at = end + 1;
            return true;
        }
        if (word("True")) {
            v.kind = Value::Boolean;
            v.boolean = true;
            return true;
        }
        if (word("False")) {
            v.kind = Value::Boolean;
            v.boolean = false;
            return true;
        }
        // Both "(3,)" and "(3)" give one number, and "()" gives an empty tuple.
        if (eat('(')) {
            v.kind = Value::Tuple;
            for (;;) {
                blanks();
                if (eat(')')) return true;
                std::uint64_t n = 0;
                // Reading into an unsigned type refuses a minus sign, and a number beyond 64 bits
                // is an error too.
                const auto [end, error] = std::from_chars(s.data() + at, s.data() + s.size(), n);
                if (error != std::errc()) return false;
                at = static_cast<std::size_t>(end - s.data());
                v.tuple.push_back(n);
                blanks();
                if (eat(',')) continue;
                blanks();
                return eat(')');
            }
        }
        return false;
    }

    std::string_view s;
    std::size_t at = 0;
};

struct Type {
    char kind = 0;  // 'U', 'i', 'u' or 'f'
    bool littleEndian = true;
    std::uint64_t size = 0;  // bytes per element
};

// Turns a descriptor such as "<U5" into kind 'U' with 20 bytes per element. The number counts
// characters for 'U' and bytes for the other kinds.
std::optional<Type> parseDescr(const std::string& descr) {
    if (descr.size() < 3) return std::nullopt;
    Type t;
    const char order = descr[0];
    if (order != '<' && order != '>' && order != '|' && order != '=') return std::nullopt;
    t.littleEndian = order != '>';  // '=' is the writer's own order; ours are little-endian
    t.kind = descr[1];
    std::uint64_t width = 0;
    const char* first = descr.data() + 2;
    const char* last = descr.data() + descr.size();
    const auto [end, error] = std::from_chars(first, last, width);
    // Digits must reach the end of the descriptor; anything after them refuses it.
    if (error != std::errc() || end != last) return std::nullopt;
    switch (t.kind) {
        case 'U':
            // Keeps the multiplication by four from wrapping round.
            if (width > std::numeric_limits<std::uint64_t>::max() / 4) return std::nullopt;
            t.size = width * 4;
            return t;
        case 'i':
        case 'u':
            if (width != 1 && width != 2 && width != 4 && width != 8) return std::nullopt;
            t.size = width;
            return t;
        case 'f':
            if (width != 4 && width != 8) return std::nullopt;
            t.size = width;
            return t;
        default:
            return std::nullopt;
    }
}

// Returns a fresh result, so elements decoded before the failure are dropped.
ReadResult fail(std::string why) { return {{}, std::move(why)}; }

}  // namespace

std::string writeTexts(const std::vector<std::u32string>& texts) {
    std::size_t width = 1;
    for (const auto& t : texts) width = std::max(width, t.size());

    std::string header = "{'descr': '<U" + std::to_string(width) +
                         "', 'fortran_order': False, 'shape': (" + std::to_string(texts.size()) +
                         ",), }";
    // Spaces and a closing newline bring the data to the alignment boundary.
    const std::size_t fixed = magic.size() + 2 + 2;
    // Rounds magic, version, length field, header and newline up to a multiple of 64. Two texts of
    // width 1 give a 57-character dictionary: 10 + 57 + 1 = 68 becomes 128, so 60 spaces are
    // added.
    const std::size_t total = (fixed + header.size() + 1 + alignment - 1) / alignment * alignment;
    header.append(total - fixed - header.size() - 1, ' ');
    header += '\n';

    std::string out(magic);
    out += '\x01';
    // Added as a character, because a string literal holding only a zero would append nothing.
    out += '\x00';
    // The length counts padding and newline, 118 in the example above. Even 20-digit numbers for
    // width and count would fit in the same 128 bytes, so two bytes are enough.
    putLe(out, header.size(), 2);
    out += header;
    for (const auto& t : texts) {
        // Each character takes four bytes, and every text fills the full width: "ab" at width 3
        // takes 12 bytes, the last four zero.
        for (std::size_t i = 0; i < width; ++i) putLe(out, i < t.size() ? t[i] : 0, 4);
    }
    return out;
}

ReadResult read(std::string_view bytes) {
    if (bytes.size() < magic.size() + 2 || bytes.substr(0, magic.size()) != magic)
        return fail("not an NPY file");
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The length test above guarantees this byte. The minor version after it is not looked at.
    const int major = p[6];
    if (major < 1 || major > 3) return fail("unknown NPY version");
    // Version 1 has a two-byte header length, later ones four bytes, so the header starts at byte
    // 10 or 12.
    const std::size_t lengthBytes = major == 1 ? 2 : 4;
    const std::size_t start = magic.size() + 2 + lengthBytes;
    if (bytes.size() < start) return fail("truncated header");
    const std::uint64_t headerLength =
        getUnsigned(p + magic.size() + 2, static_cast<int>(lengthBytes), true);
    // Compared by subtraction, which cannot wrap because start is already known to lie within the
    // bytes.
    if (headerLength > bytes.size() - start) return fail("truncated header");
    const std::string_view header = bytes.substr(start, headerLength);
    // Version 3 allows UTF-8 in the header; the earlier ones do not.
    if (major < 3) {
        for (char c : header)
            if (static_cast<unsigned char>(c) > 0x7F) return fail("bad header");
    }

    std::string descr;
    bool fortran = false;
    std::vector<std::uint64_t> shape;
    if (!HeaderParser(header).parse(descr, fortran, shape)) return fail("bad header");
    // One dimension reads the same in either order.
    if (shape.size() != 1) return fail("not one-dimensional");
    const auto type = parseDescr(descr);
    if (!type) return fail("unsupported element type");

    const std::uint64_t count = shape[0];
    const std::uint64_t available = bytes.size() - start - headerLength;
    // Dividing keeps a huge count from wrapping the product in the next test. That test then
    // demands an exact fit, so surplus bytes are refused as well. A type of width zero has no size
    // to divide by and skips this step.
    if (type->size != 0 && count > available / type->size) return fail("truncated data");
    if (count * type->size != available) return fail("data length does not match");

    ReadResult result;
    result.elements.reserve(count);
    const unsigned char* data = p + start + headerLength;
    for (std::uint64_t n = 0; n < count; ++n, data += type->size) {
        switch (type->kind) {
            case 'U': {
                std::u32string text;
                for (std::uint64_t i = 0; i < type->size; i += 4) {
                    const auto c =
                        static_cast<char32_t>(getUnsigned(data + i, 4, type->littleEndian));
                    // Surrogates and values above U+10FFFF are not characters; one of them refuses
                    // the whole file.
                    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fail("bad character");
                    text += c;
                }
                // Shorter texts are filled up with zeros.
                while (!text.empty() && text.back() == 0) text.pop_back();
                result.elements.emplace_back(std::move(text));
                break;
            }
            case 'i': {
                const int size = static_cast<int>(type->size);
                std::uint64_t raw = getUnsigned(data, size, type->littleEndian);
                // Spreads the sign bit of a narrow integer over the upper bytes: one byte 0xFE
                // becomes 0xFF...FE, which is -2. Eight bytes need none of this, and a shift by 64
                // would be undefined.
                if (size < 8 && (raw >> (8 * size - 1)) & 1) raw |= ~std::uint64_t{0} << (8 * size);
                result.elements.emplace_back(static_cast<std::int64_t>(raw));
                break;
            }
            case 'u': {
                const std::uint64_t raw =
                    getUnsigned(data, static_cast<int>(type->size), type->littleEndian);
                // Values above the signed maximum are kept as double and may lose their low
                // digits: 18446744073709551615 becomes 2^64.
                if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    result.elements.emplace_back(static_cast<double>(raw));
                else
                    result.elements.emplace_back(static_cast<std::int64_t>(raw));
                break;
            }
            case 'f': {
                const std::uint64_t raw =
                    getUnsigned(data, static_cast<int>(type->size), type->littleEndian);
                double value = 0;
                // getUnsigned has already settled the byte order, so the bits are copied as they
                // are. A 4-byte value goes through float, and widening it to double is exact.
                if (type->size == 8) {
                    std::memcpy(&value, &raw, 8);
                } else {
                    const auto raw32 = static_cast<std::uint32_t>(raw);
                    float f = 0;
                    std::memcpy(&f, &raw32, 4);
                    value = f;
                }
                result.elements.emplace_back(value);
                break;
            }
        }
    }
    return result;
}

std::optional<std::int64_t> wholeNumber(const Element& element) {
    if (const auto* n = std::get_if<std::int64_t>(&element)) return *n;
    // The lower limit is the next double below -2^63, so -2^63 itself still passes. 2.9 gives 2
    // and -2.9 gives -2.
    if (const auto* d = std::get_if<double>(&element)) {
        // 2^63 and beyond do not fit; the cut toward zero happens in the conversion.
        if (!std::isfinite(*d) || *d >= 9223372036854775808.0 || *d <= -9223372036854777856.0)
            return std::nullopt;
        return static_cast<std::int64_t>(*d);
    }
    const auto& t = std::get<std::u32string>(element);
    std::string ascii;
    for (char32_t c : t) {
        // Must come before the narrowing, which would otherwise turn U+0131 into the digit 1.
        if (c > 0x7F) return std::nullopt;
        ascii += static_cast<char>(c);
    }
    const char* first = ascii.data();
    const char* last = ascii.data() + ascii.size();
    // An optional sign, then digits only: no blanks, no second sign, no point.
    if (first != last && *first == '+') {
        // from_chars takes a minus but no plus, so the plus is stripped here. Without the test
        // after it, "+-5" would be read as -5.
        ++first;
        if (first != last && *first == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // An empty text, a lone sign, trailing characters and a number outside 64 bits all end here.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

std::u32string text(const Element& element) {
    if (const auto* t = std::get_if<std::u32string>(&element)) return *t;
    // Ample for the longest 64-bit integer, 20 characters, and for the shortest form of any
    // double, so the conversion's error code is not examined.
    char digits[64];
    std::to_chars_result r{};
    if (const auto* n = std::get_if<std::int64_t>(&element))
        r = std::to_chars(digits, digits + sizeof digits, *n);
    else
        r = std::to_chars(digits, digits + sizeof digits, std::get<double>(element));
    // Widens the ASCII digits one by one. The double 3.0 gives "3", the same text as the integer
    // 3.
    return std::u32string(digits, r.ptr);
}

}  // namespace formats::npy
