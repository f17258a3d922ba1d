/*
 * Turns file content into DecodedRecords and never fails. IDSTAMM is split into lines and then
 * into quoted fields. Fixed-length types are cut into records and then into fields by column and
 * width. ReadQuotedLine does the quoted reading for both SplitQuotedLine and CountQuotedFields.
 * Malformed input gives shorter or padded records, and reporting is left to the check code.
 */
#include "tools/view/view.h"

namespace {

// The lines of an IDSTAMM file without their CR LF (or a lone LF).
std::vector<std::string> SplitLines(const std::string &content) {
    // A final LF adds no empty line, but two LFs in a row keep an empty line between them.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        // A CR is removed only when it stands directly before the LF.
        size_t stop = end > start && content[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(content.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

namespace {

// Reads a line of quoted fields, counting them and, with `fields`, keeping
// them; see SplitQuotedLine.
bool ReadQuotedLine(std::string_view line, size_t *count, std::vector<std::string> *fields) {
    *count = 0;
    if (fields != nullptr) {
        fields->clear();
    }
    size_t position = 0;
    while (true) {
        // There is no escaping: a field ends at the next quote. For example, "a","b" gives 2 and
        // true. Both an empty line and a line like "a",b return false.
        if (position >= line.size() || line[position] != '"') {
            return false;
        }
        size_t close = line.find('"', position + 1);
        ++*count;
        // With an unclosed quote, the rest of the line becomes the last field and is counted.
        if (close == std::string_view::npos) {
            if (fields != nullptr) {
                fields->emplace_back(line.substr(position + 1));
            }
            return false;
        }
        if (fields != nullptr) {
            fields->emplace_back(line.substr(position + 1, close - position - 1));
        }
        position = close + 1;
        if (position == line.size()) {
            return true;
        }
        if (line[position] != ',') {
            return false;
        }
        ++position;
    }
}

} // namespace

bool SplitQuotedLine(const std::string &line, std::vector<std::string> *fields) {
    size_t count = 0;
    return ReadQuotedLine(line, &count, fields);
}

bool CountQuotedFields(std::string_view line, size_t *count) {
    return ReadQuotedLine(line, count, nullptr);
}

std::vector<DecodedRecord> DecodeFile(const FileType &type, const std::string &content) {
    std::vector<DecodedRecord> records;
    if (type.recordLength == 0) {
        for (const std::string &line : SplitLines(content)) {
            DecodedRecord fields;
            SplitQuotedLine(line, &fields);
            // Padding with empty strings or cutting extras leaves every record with exactly one
            // entry per field. For example, 3 read fields of a 5-field type gain 2 empty ones.
            fields.resize(type.fields.size());
            records.push_back(fields);
        }
        return records;
    }
    for (size_t start = 0; start < content.size(); start += type.recordLength) {
        // A short last record is kept, because substr clamps at the end of the content.
        std::string record = content.substr(start, type.recordLength);
        DecodedRecord fields;
        for (const NamedField &named : type.fields) {
            size_t column = named.field.column - 1;
            // A field that starts past the end of a short record is empty. A field that starts
            // inside it is cut short.
            fields.push_back(column < record.size() ? record.substr(column, named.field.width)
                                                    : std::string());
        }
        records.push_back(fields);
    }
    return records;
}
