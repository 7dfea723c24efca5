// Any bytes into the reference table reader: no crash, no sanitizer report, and every row
// is either an entry or counted as skipped.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/csvtable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto rows = formats::parseCsv(text);
    const auto table = formats::readReferenceTable(text, "X - ");
    const std::size_t counted = table.entries.size() + static_cast<std::size_t>(table.skippedRows);
    // The header row is neither.
    if (!rows.empty() && counted != rows.size() - 1) std::abort();
    return 0;
}
