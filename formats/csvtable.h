#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formats {

// Splits comma-separated text into rows of fields, in the common spreadsheet form: a field
// may be enclosed in double quotes and then hold commas, line breaks and doubled quotes
// standing for one; blanks around a field belong to it; lines end in LF, CR LF or CR. An
// empty line is a row with no fields.
std::vector<std::vector<std::string>> parseCsv(std::string_view text);

// One row of a reference table: the name to show and its number (a magnification or a focal
// length).
struct TableEntry {
    std::string name;
    double value = 0.0;
};

struct ReferenceTable {
    std::vector<TableEntry> entries;  // in file order, the header row left out
    int skippedRows = 0;  // rows that hold something but no usable entry: one field, no number
};

// The largest table file that is read. A table of a few hundred rows is a few kilobytes;
// anything far beyond is not a table.
inline constexpr long long maxTableBytes = 1 << 20;

// Reads a reference table file's text: row 0 is a header and is skipped whatever it holds;
// every other row gives field 1 as a finite number and the name field 1 + suffix + field 2,
// with field 1 exactly as written. Fields after the second are ignored; lines that hold
// nothing but blanks, commas and empty quotes are passed over without counting, like empty
// lines. Memory stays near the text's own size whatever the text holds.
ReferenceTable readReferenceTable(std::string_view text, std::string_view suffix);

}  // namespace formats
