#include "tools/view/view.h"

#include "shared/windows1252.h"

#include <algorithm>

namespace {

std::string JsonString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : Windows1252ToUtf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string CsvField(const std::string &text) {
    if (text.find_first_of("\",\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

void PrintTable(const FileType &type, const std::vector<DecodedRecord> &records, std::FILE *out) {
    // Values are shown between | so that blanks stay visible.
    std::vector<size_t> widths;
    for (size_t f = 0; f < type.fields.size(); ++f) {
        size_t width = type.fields[f].name.size();
        for (const DecodedRecord &record : records) {
            width = std::max(width, record[f].size() + 2);
        }
        widths.push_back(width);
    }
    std::fprintf(out, "%-6s", "Nr");
    for (size_t f = 0; f < type.fields.size(); ++f) {
        std::fprintf(out, " %-*s", static_cast<int>(widths[f]), type.fields[f].name.c_str());
    }
    std::fputc('\n', out);
    for (size_t r = 0; r < records.size(); ++r) {
        std::fprintf(out, "%-6zu", r + 1);
        for (size_t f = 0; f < type.fields.size(); ++f) {
            std::string shown = "|" + records[r][f] + "|";
            std::fprintf(out, " %-*s", static_cast<int>(widths[f]), shown.c_str());
        }
        std::fputc('\n', out);
    }
}

} // namespace

void PrintRecords(const FileType &type, const std::vector<DecodedRecord> &records,
                  OutputFormat format, std::FILE *out) {
    if (format == OUTPUT_TABLE) {
        PrintTable(type, records, out);
        return;
    }
    if (format == OUTPUT_CSV) {
        for (size_t f = 0; f < type.fields.size(); ++f) {
            std::fprintf(out, "%s%s", f == 0 ? "" : ",", type.fields[f].name.c_str());
        }
        std::fputs("\r\n", out);
        for (const DecodedRecord &record : records) {
            for (size_t f = 0; f < record.size(); ++f) {
                std::fprintf(out, "%s%s", f == 0 ? "" : ",", CsvField(record[f]).c_str());
            }
            std::fputs("\r\n", out);
        }
        return;
    }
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
