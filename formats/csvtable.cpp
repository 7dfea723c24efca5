#include "formats/csvtable.h"

#include "formats/numbers.h"

namespace formats {

namespace {

enum class State { StartRecord, StartField, InField, InQuotedField, QuoteInQuotedField };

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::vector<std::vector<std::string>> parseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    State state = State::StartRecord;

    auto saveField = [&] {
        row.push_back(std::move(field));
        field.clear();
    };
    auto endRecord = [&] {
        rows.push_back(std::move(row));
        row.clear();
        state = State::StartRecord;
    };

    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // CR LF is one line end.
        const auto skipLf = [&] {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        };
        switch (state) {
            case State::StartRecord:
                if (isLineEnd(c)) {
                    skipLf();
                    endRecord();  // an empty line: a row with no fields
                    break;
                }
                [[fallthrough]];
            case State::StartField:
                if (c == '"') {
                    state = State::InQuotedField;
                } else if (c == ',') {
                    saveField();
                    state = State::StartField;
                } else if (isLineEnd(c)) {
                    skipLf();
                    saveField();
                    endRecord();
                } else {
                    field += c;
                    state = State::InField;
                }
                break;
            case State::InField:
                if (c == ',') {
                    saveField();
                    state = State::StartField;
                } else if (isLineEnd(c)) {
                    skipLf();
                    saveField();
                    endRecord();
                } else {
                    field += c;
                }
                break;
            case State::InQuotedField:
                if (c == '"') {
                    state = State::QuoteInQuotedField;
                } else {
                    field += c;
                }
                break;
            case State::QuoteInQuotedField:
                if (c == '"') {
                    field += '"';
                    state = State::InQuotedField;
                } else if (c == ',') {
                    saveField();
                    state = State::StartField;
                } else if (isLineEnd(c)) {
                    skipLf();
                    saveField();
                    endRecord();
                } else {
                    // Text after a closing quote belongs to the field, as spreadsheets read it.
                    field += c;
                    state = State::InField;
                }
                break;
        }
    }
    if (state != State::StartRecord) {
        saveField();
        endRecord();
    }
    return rows;
}

ReferenceTable readReferenceTable(std::string_view text, std::string_view suffix) {
    ReferenceTable table;
    const auto rows = parseCsv(text);
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& fields = rows[r];
        const auto value = fields.size() >= 2 ? readReal(fields[0]) : std::nullopt;
        if (!value) {
            ++table.skippedRows;
            continue;
        }
        table.entries.push_back({fields[0] + std::string(suffix) + fields[1], *value});
    }
    return table;
}

}  // namespace formats
