/*
 * Validates download files and reports each problem with a 1-based record number.
 * CheckFileStructure chooses a routine by record length. Fixed-length types get checks for line
 * breaks, zero bytes, non-blank filler columns and a short last record. IDSTAMM, with length 0,
 * gets checks for CR LF line ends, the quoted-field form and the field count. CheckFile adds
 * per-field rules on the decoded records and skips an incomplete last record. Problems appear in
 * the order of the checks, and ProblemLine formats each one.
 */
#include "tools/view/view.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Returns true for an empty text, so callers that need digits must check the length as well. The
// cast to unsigned char keeps Windows-1252 bytes above 127 valid input for isdigit.
bool AllDigits(const std::string &text) {
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Also returns true for an empty text, so an empty Reader or booking class passes as blank.
bool AllBlanks(const std::string &text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

// The field name without its number: "Reader03" gives "Reader".
std::string BaseName(const std::string &name) {
    // If the name has no digits at its end, end + 1 is the full length and the name is returned
    // whole. For example, "AswGvo" stays "AswGvo".
    size_t end = name.find_last_not_of("0123456789");
    return name.substr(0, end + 1);
}

// The field's number, 0 without one.
int FieldNumber(const std::string &name) {
    // For "Reader03", end is 5 and 6 < 8, so stoi("03") gives 3. For "AswGvo", end + 1 equals the
    // size, so the result is 0.
    size_t end = name.find_last_not_of("0123456789");
    return end + 1 < name.size() ? std::stoi(name.substr(end + 1)) : 0;
}

FileProblem Problem(size_t record, const std::string &field, const std::string &what) {
    return {record, field, what};
}

// The rules every field of its kind keeps, whatever the file type.
void CheckField(const FileType &type, size_t record, const std::string &name,
                const std::string &value, const DecodedRecord &fields,
                std::vector<FileProblem> *problems) {
    // IDSTAMM lines may leave a date empty. A fixed-length record must always carry 8 digits.
    const bool fixed = type.recordLength != 0;
    std::string base = BaseName(name);
    if (base == "AswGvo" || base == "AswGbi") {
        // For example, "2024011" with 7 characters fails anywhere, while "" fails only in a
        // fixed-length file.
        if (!(value.size() == 8 && AllDigits(value)) && !(!fixed && value.empty())) {
            problems->push_back(Problem(record, name, "date \"" + value + "\" is not 8 digits"));
        }
    } else if (base == "TimeAuthFlag" || base == "AccessFlag") {
        if (value != "0" && value != "1") {
            problems->push_back(Problem(record, name, "flag \"" + value + "\" is not 0 or 1"));
        }
    } else if (base == "FixedCode" && value != "001") {
        problems->push_back(Problem(record, name, "\"" + value + "\" is not 001"));
    } else if (base == "Constant" && value != "XXXX,XX-") {
        problems->push_back(Problem(record, name, "\"" + value + "\" is not XXXX,XX-"));
    } else if (base == "Reader") {
        // Reader03 must hold "03" or blanks. A Reader field with no number would have to hold
        // "00".
        char expected[16];
        std::snprintf(expected, sizeof expected, "%02d", FieldNumber(name));
        if (value != expected && !AllBlanks(value)) {
            problems->push_back(
                Problem(record, name,
                        "\"" + value + "\" is neither blank nor the reader number " + expected));
        }
    } else if (base == "ReaderClass") {
        // A booking class stands only behind a reader number.
        char reader[16];
        // The reader field is found by name among type.fields. Its value sits at the same index in
        // `fields`, because decoded records run parallel to the type's fields.
        std::snprintf(reader, sizeof reader, "Reader%02d", FieldNumber(name));
        for (size_t i = 0; i < type.fields.size(); ++i) {
            if (type.fields[i].name == reader && AllBlanks(fields[i]) && !AllBlanks(value)) {
                problems->push_back(
                    Problem(record, name, "booking class \"" + value + "\" without reader number"));
            }
        }
    } else if (name == "AswNum2" && value != fields[0]) {
        problems->push_back(Problem(record, name, "differs from the badge number of field 1"));
    }
}

// Zero-based positions in the content map to a record as offset / length + 1 and a column as
// offset % length + 1.
void CheckFixedLength(const FileType &type, const std::string &content,
                      std::vector<FileProblem> *problems) {
    const size_t length = type.recordLength;
    // Line breaks and zero bytes are rare: found with memchr, reported in
    // the order of the file.
    std::vector<size_t> breaks;
    // Runs one memchr pass per byte value and then sorts the offsets, so the problems come out in
    // file order, not grouped by kind.
    for (char wanted : {'\r', '\n', '\0'}) {
        const char *begin = content.data();
        const char *end = begin + content.size();
        for (const char *at = begin;
             (at = static_cast<const char *>(std::memchr(at, wanted, static_cast<size_t>(end - at)))) != nullptr;
             ++at) {
            breaks.push_back(static_cast<size_t>(at - begin));
        }
    }
    std::sort(breaks.begin(), breaks.end());
    for (size_t i : breaks) {
        // For example, with length 100, a line break at offset 250 gives record 3, column 51.
        problems->push_back(Problem(i / length + 1, "",
                                    std::string(content[i] == '\0' ? "zero byte" : "line break") +
                                        " at column " + std::to_string(i % length + 1)));
    }
    // Columns that belong to no field are always blank.
    std::vector<bool> covered(length, false);
    for (const NamedField &named : type.fields) {
        for (size_t c = 0; c < named.field.width; ++c) {
            // Assumes that every field lies within recordLength. Overlapping fields simply cover a
            // column twice.
            covered[named.field.column - 1 + c] = true;
        }
    }
    std::vector<size_t> uncovered;
    for (size_t column = 0; column < length; ++column) {
        if (!covered[column]) {
            uncovered.push_back(column);
        }
    }
    // Also scans a short last record, stopping at the end of the content.
    for (size_t start = 0; start < content.size() && !uncovered.empty(); start += length) {
        for (size_t column : uncovered) {
            if (start + column >= content.size()) {
                break;
            }
            const char c = content[start + column];
            // Line breaks and zero bytes were already reported above, so they are not reported a
            // second time as non-blank.
            if (c != ' ' && c != '\r' && c != '\n' && c != '\0') {
                problems->push_back(Problem(start / length + 1, "",
                                            "column " + std::to_string(column + 1) +
                                                " is not blank"));
            }
        }
    }
    // For example, 250 bytes with length 100 leave a rest of 50, reported as record 3: "only 50 of
    // 100 characters".
    size_t rest = content.size() % length;
    if (rest != 0) {
        problems->push_back(Problem(content.size() / length + 1, "",
                                    "only " + std::to_string(rest) + " of " +
                                        std::to_string(length) + " characters"));
    }
}

// Checks each line once for its end and once for its fields. A file that ends in CR LF yields no
// extra empty record, because start then equals the size.
void CheckLines(const FileType &type, const std::string &content,
                std::vector<FileProblem> *problems) {
    size_t record = 1;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        // Catches a missing final LF, an empty line and a lone LF. The end == start test also
        // keeps content[end - 1] from reading before the line.
        if (end == std::string::npos || end == start || content[end - 1] != '\r') {
            problems->push_back(Problem(record, "", "line does not end with CR LF"));
        }
        // The trailing CR is cut off before counting, so that a line with a lone LF still has its
        // fields checked.
        size_t stop = end == std::string::npos ? content.size() : end;
        if (stop > start && content[stop - 1] == '\r') {
            --stop;
        }
        size_t fields = 0;
        if (!CountQuotedFields(std::string_view(content).substr(start, stop - start), &fields)) {
            problems->push_back(Problem(record, "", "not a line of quoted fields"));
        } else if (fields != type.fields.size()) {
            problems->push_back(Problem(record, "",
                                        std::to_string(fields) + " fields instead of " +
                                            std::to_string(type.fields.size())));
        }
        // A last line without LF is checked and ends the loop.
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
        ++record;
    }
}

} // namespace

// The field part is left out for structural problems, giving for example "record 3: line does not
// end with CR LF".
std::string ProblemLine(const FileProblem &problem) {
    std::string text = "record " + std::to_string(problem.record);
    if (!problem.field.empty()) {
        text += ", field " + problem.field;
    }
    return text + ": " + problem.text;
}

// A record length of 0 marks the line-based IDSTAMM type.
std::vector<FileProblem> CheckFileStructure(const FileType &type, const std::string &content) {
    std::vector<FileProblem> problems;
    if (type.recordLength != 0) {
        CheckFixedLength(type, content, &problems);
    } else {
        CheckLines(type, content, &problems);
    }
    return problems;
}

// Structural problems come first, then the field rules record by record in field order.
std::vector<FileProblem> CheckFile(const FileType &type, const std::string &content) {
    std::vector<FileProblem> problems = CheckFileStructure(type, content);
    std::vector<DecodedRecord> records = DecodeFile(type, content);
    for (size_t r = 0; r < records.size(); ++r) {
        // For example, with length 100 and 250 bytes, r = 2 needs 300 bytes, so the loop stops.
        // IDSTAMM never stops here.
        if (type.recordLength != 0 && (r + 1) * type.recordLength > content.size()) {
            break; // the incomplete record is reported above
        }
        for (size_t f = 0; f < type.fields.size(); ++f) {
            CheckField(type, r + 1, type.fields[f].name, records[r][f], records[r], &problems);
        }
    }
    return problems;
}
