/*
 * Turns decoded records and check results into viewer text: an aligned table, CSV or JSON, and
 * check reports as lines or JSON. Record bytes are taken as Windows-1252 and are converted by
 * Encode only for UTF-8 output, while every JSON string is converted to UTF-8 whatever encoding
 * was chosen. Table alignment measures text with ShownWidth in the same encoding the text was
 * encoded in, so multi-byte UTF-8 values still line up.
 */
#include "tools/view/view.h"

#include "shared/json_text.h"

#include "shared/windows1252.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <langinfo.h>

namespace {

// Pads with spaces after the text up to `width` shown characters; text already as wide or wider
// gets none, so a column never truncates.
void PrintPadded(const std::string &text, size_t width, OutputEncoding encoding, std::FILE *out) {
    std::fputs(text.c_str(), out);
    for (size_t shown = ShownWidth(text, encoding); shown < width; ++shown) {
        std::fputc(' ', out);
    }
}

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsUtf8(const std::string &text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07u;
        } else {
            return false;
        }
        // The count includes the lead byte: with more == 2, two bytes left from i are too few,
        // since the form needs three.
        if (text.size() - i <= more) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong three- and four-byte forms decode below their range and are refused here; an F4
        // lead can still run past U+10FFFF, hence the upper bound.
        if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (more == 3 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

void PrintTable(const FileType &type, const std::vector<DecodedRecord> &records,
                OutputEncoding encoding, std::FILE *out) {
    // Values are shown between | so that blanks stay visible.
    std::vector<std::vector<std::string>> shown;
    // Widths start at the header name lengths and grow with each shown value, bars included:
    // header AswNum (6) and value |12| (4) give 6.
    std::vector<size_t> widths;
    for (const NamedField &field : type.fields) {
        widths.push_back(field.name.size());
    }
    for (const DecodedRecord &record : records) {
        shown.emplace_back();
        for (size_t f = 0; f < type.fields.size(); ++f) {
            std::string value = "|";
            value += Encode(record[f], encoding);
            value += '|';
            shown.back().push_back(value);
            widths[f] = std::max(widths[f], ShownWidth(shown.back().back(), encoding));
        }
    }
    // Record numbers count from 1 in a six-character column headed Nr.
    std::fprintf(out, "%-6s", "Nr");
    for (size_t f = 0; f < type.fields.size(); ++f) {
        std::fputc(' ', out);
        PrintPadded(type.fields[f].name, widths[f], encoding, out);
    }
    std::fputc('\n', out);
    for (size_t r = 0; r < shown.size(); ++r) {
        std::fprintf(out, "%-6zu", r + 1);
        for (size_t f = 0; f < shown[r].size(); ++f) {
            std::fputc(' ', out);
            PrintPadded(shown[r][f], widths[f], encoding, out);
        }
        std::fputc('\n', out);
    }
}

} // namespace

size_t ShownWidth(const std::string &text, OutputEncoding encoding) {
    // One byte per character in Windows-1252; in UTF-8 only bytes that are not continuation bytes
    // (10xxxxxx) count, so the two bytes of ä give width 1.
    if (encoding == ENCODING_WINDOWS_1252) {
        return text.size();
    }
    size_t width = 0;
    for (unsigned char c : text) {
        width += (c & 0xC0) != 0x80;
    }
    return width;
}

std::string CsvField(const std::string &text) {
    // Only a field with a quote, comma or line break is quoted; quotes inside are doubled, so a"b
    // becomes "a""b".
    if (text.find_first_of("\",\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

std::string JsonFileName(const std::string &path) {
    // A path that is already valid UTF-8 is kept as it is; any other is read as Windows-1252 so
    // the JSON stays valid UTF-8.
    return IsUtf8(path) ? JsonUtf8String(path) : JsonString(path);
}

bool ParseOutputEncoding(const char *text, OutputEncoding *encoding) {
    // Names match regardless of case; any other name returns false and leaves *encoding untouched.
    if (strcasecmp(text, "utf-8") == 0 || strcasecmp(text, "utf8") == 0) {
        *encoding = ENCODING_UTF8;
        return true;
    }
    if (strcasecmp(text, "windows-1252") == 0 || strcasecmp(text, "cp1252") == 0) {
        *encoding = ENCODING_WINDOWS_1252;
        return true;
    }
    return false;
}

OutputEncoding LocaleEncoding() {
    // Only the exact codeset name UTF-8 selects UTF-8; any other codeset, or a null one, falls
    // back to Windows-1252.
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? ENCODING_UTF8
                                                                    : ENCODING_WINDOWS_1252;
}

std::string Encode(const std::string &text, OutputEncoding encoding) {
    return encoding == ENCODING_UTF8 ? Windows1252ToUtf8(text) : text;
}

// JSON is always UTF-8, so record bytes are converted whatever output encoding was chosen.
std::string JsonString(const std::string &text) {
    return JsonUtf8String(Windows1252ToUtf8(text));
}

void PrintRecords(const FileType &type, const std::vector<DecodedRecord> &records,
                  OutputFormat format, OutputEncoding encoding, std::FILE *out) {
    if (format == OUTPUT_TABLE) {
        PrintTable(type, records, encoding, out);
        return;
    }
    if (format == OUTPUT_CSV) {
        for (size_t f = 0; f < type.fields.size(); ++f) {
            std::fprintf(out, "%s%s", f == 0 ? "" : ",", type.fields[f].name.c_str());
        }
        // CSV rows end with CR LF; header names are written as they stand, values through
        // CsvField.
        std::fputs("\r\n", out);
        for (const DecodedRecord &record : records) {
            for (size_t f = 0; f < record.size(); ++f) {
                std::fprintf(out, "%s%s", f == 0 ? "" : ",",
                             CsvField(Encode(record[f], encoding)).c_str());
            }
            std::fputs("\r\n", out);
        }
        return;
    }
    // Each record becomes one indented object line keyed by field name; an empty list closes as ]}
    // on the same line.
    std::fprintf(out, "{\"type\": \"%s\", \"records\": [", type.name.c_str());
    for (size_t r = 0; r < records.size(); ++r) {
        std::fprintf(out, "%s\n  {", r == 0 ? "" : ",");
        for (size_t f = 0; f < type.fields.size(); ++f) {
            std::fprintf(out, "%s\"%s\": %s", f == 0 ? "" : ", ", type.fields[f].name.c_str(),
                         JsonString(records[r][f]).c_str());
        }
        std::fputc('}', out);
    }
    std::fputs(records.empty() ? "]}\n" : "\n]}\n", out);
}

void PrintCheck(const std::string &path, const FileType &type, size_t records,
                const std::vector<FileProblem> &problems, bool json, OutputEncoding encoding,
                std::FILE *out) {
    if (json) {
        std::string file = JsonFileName(path);
        std::fprintf(out, "{\"file\": %s, \"type\": \"%s\", \"records\": %zu, \"problems\": [",
                     file.c_str(), type.name.c_str(), records);
        for (size_t i = 0; i < problems.size(); ++i) {
            const FileProblem &problem = problems[i];
            // A problem without a field gets JSON null rather than an empty string.
            std::string field = problem.field.empty() ? "null" : JsonString(problem.field);
            std::fprintf(out, "%s\n  {\"record\": %zu, \"field\": %s, \"text\": %s}",
                         i == 0 ? "" : ",", problem.record, field.c_str(),
                         JsonString(problem.text).c_str());
        }
        std::fputs(problems.empty() ? "]}\n" : "\n]}\n", out);
        return;
    }
    for (const FileProblem &problem : problems) {
        std::fprintf(out, "%s: %s\n", path.c_str(), Encode(ProblemLine(problem), encoding).c_str());
    }
    // With any problem, the summary says the file is not fit to be sent and leaves out the type
    // and record count.
    if (!problems.empty()) {
        std::fprintf(out, "%s: %zu problem(s), not fit to be sent\n", path.c_str(),
                     problems.size());
        return;
    }
    std::fprintf(out, "%s: %s, %zu record(s), no problems\n", path.c_str(), type.name.c_str(),
                 records);
}
