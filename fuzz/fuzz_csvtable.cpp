// Any bytes into the reference table reader: no crash, no sanitizer report, and the table
// it reads is the one the plain row splitter gives, row by row: a line that holds nothing
// (no fields, or only blank ones) is passed over, a row whose first field is a finite number
// and that has a second is an entry, and every other row is counted as skipped. The table
// reader keeps only two fields of a row, so this also checks what it makes of the rest.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/csvtable.h"
#include "formats/numbers.h"

namespace {

bool isBlankText(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view suffix = "X - ";
    const auto rows = formats::parseCsv(text);
    const auto table = formats::readReferenceTable(text, suffix);

    std::size_t entry = 0;
    int skipped = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {  // row 0 is the header
        const auto& fields = rows[r];
        if (std::all_of(fields.begin(), fields.end(), isBlankText)) continue;
        const auto value = fields.size() >= 2 ? formats::readReal(fields[0]) : std::nullopt;
        if (!value || !std::isfinite(*value)) {
            ++skipped;
            continue;
        }
        if (entry >= table.entries.size()) std::abort();
        const auto& e = table.entries[entry++];
        if (e.name != fields[0] + std::string(suffix) + fields[1] || e.value != *value) {
            std::abort();
        }
    }
    if (entry != table.entries.size() || skipped != table.skippedRows) std::abort();
    return 0;
}
