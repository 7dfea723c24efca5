#include "formats/csvtable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/numbers.h"

namespace formats {

namespace {

enum class State { StartRecord, StartField, InField, InQuotedField, QuoteInQuotedField };

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

constexpr std::string_view blanks = " \t\r\n\v\f";

bool isBlank(char c) { return blanks.find(c) != std::string_view::npos; }

// Reads one row at a time, keeping at most `keep` fields of it; of the rest it only notes
// whether any held something. The reference tables need two fields of a row, so a file of
// nothing but commas costs no more memory than a row's worth of text.
class RowReader {
public:
    RowReader(std::string_view text, std::size_t keep) : text(text), keep(keep) {}

    // The next row, or false at the end of the text. An empty line is a row with no fields.
    bool next(std::vector<std::string>& row, bool& droppedContent) {
        row.clear();
        droppedContent = false;
        if (i >= text.size()) return false;
        std::string field;
        bool fieldHasContent = false;
        State state = State::StartRecord;
        auto saveField = [&] {
            if (row.size() < keep) {
                row.push_back(std::move(field));
            } else {
                droppedContent = droppedContent || fieldHasContent;
            }
            field.clear();
            fieldHasContent = false;
        };
        // Blanks and quotes alone are no content, in the fields kept and in those only
        // looked at alike: " , ", ",, " and ,,"" are all lines that hold nothing.
        auto add = [&](char c) {
            fieldHasContent = fieldHasContent || !isBlank(c);
            if (row.size() < keep) field += c;
        };
        for (; i < text.size(); ++i) {
            const char c = text[i];
            // CR LF is one line end.
            const auto endLine = [&] {
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                ++i;
            };
            switch (state) {
                case State::StartRecord:
                    if (isLineEnd(c)) {
                        endLine();
                        return true;  // an empty line: a row with no fields
                    }
                    [[fallthrough]];
                case State::StartField:
                    if (c == '"') {
                        state = State::InQuotedField;
                    } else if (c == ',') {
                        saveField();
                        state = State::StartField;
                    } else if (isLineEnd(c)) {
                        endLine();
                        saveField();
                        return true;
                    } else {
                        add(c);
                        state = State::InField;
                    }
                    break;
                case State::InField:
                    if (c == ',') {
                        saveField();
                        state = State::StartField;
                    } else if (isLineEnd(c)) {
                        endLine();
                        saveField();
                        return true;
                    } else {
                        add(c);
                    }
                    break;
                case State::InQuotedField:
                    if (c == '"') {
                        state = State::QuoteInQuotedField;
                    } else {
                        add(c);
                    }
                    break;
                case State::QuoteInQuotedField:
                    if (c == '"') {
                        add('"');
                        state = State::InQuotedField;
                    } else if (c == ',') {
                        saveField();
                        state = State::StartField;
                    } else if (isLineEnd(c)) {
                        endLine();
                        saveField();
                        return true;
                    } else {
                        // Text after a closing quote belongs to the field, as spreadsheets
                        // read it.
                        add(c);
                        state = State::InField;
                    }
                    break;
            }
        }
        saveField();  // the text ended inside a row
        return true;
    }

private:
    std::string_view text;
    std::size_t keep;
    std::size_t i = 0;
};

bool isBlankText(const std::string& s) { return s.find_first_not_of(blanks) == std::string::npos; }

}  // namespace

std::vector<std::vector<std::string>> parseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    RowReader reader(text, std::numeric_limits<std::size_t>::max());
    std::vector<std::string> row;
    bool dropped = false;
    while (reader.next(row, dropped)) rows.push_back(row);
    return rows;
}

ReferenceTable readReferenceTable(std::string_view text, std::string_view suffix) {
    ReferenceTable table;
    RowReader reader(text, 2);
    std::vector<std::string> fields;
    bool dropped = false;
    for (bool header = true; reader.next(fields, dropped); header = false) {
        if (header) continue;
        // A line with nothing on it (a trailing empty line, say) is no row at all.
        if (!dropped && std::all_of(fields.begin(), fields.end(), isBlankText)) continue;
        // A magnification or focal length must be a finite number; "nan" and "inf" read as
        // numbers but measure nothing.
        const auto value = fields.size() >= 2 ? readReal(fields[0]) : std::nullopt;
        if (!value || !std::isfinite(*value)) {
            ++table.skippedRows;
            continue;
        }
        table.entries.push_back({fields[0] + std::string(suffix) + fields[1], *value});
    }
    return table;
}

}  // namespace formats
