/*
 * Helpers that turn stored columns and counts into the trail's wording, and TrailText, which
 * collects the trail. Each added line is converted with Encode into the chosen output encoding and
 * ended with a newline. A record table is printed by PrintRecords into a memory stream and then
 * copied in line by line, each line prefixed with the caller's indent.
 */
#include "tools/explain/explain_text.h"

#include "common/text.h"

#include <cstdio>
#include <cstdlib>

std::string Trimmed(const std::string &text) {
    // TrimRight is handed a terminated character buffer, so the text is copied and a terminator
    // appended before trimming.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return TrimRight(buffer.data());
}

std::string Show(const Column &value) {
    return value ? Trimmed(*value) : "NULL";
}

std::string Status(const Column &status, bool active) {
    return "status " + Show(status) + (active ? "" : " (4 and 8 mean deleted)");
}

std::string Plural(size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Join(const std::vector<std::string> &parts, const char *separator) {
    std::string joined;
    for (const std::string &part : parts) {
        // The separator goes in only once something has been joined, so an empty first part
        // swallows it: {"", "a"} with ", " gives "a", not ", a".
        joined += (joined.empty() ? "" : separator) + part;
    }
    return joined;
}

std::string Quote(const std::string &text) {
    std::string quoted = "\"";
    quoted += text;
    quoted += '"';
    return quoted;
}

void TrailText::Line(const std::string &text) {
    text_ += Encode(text, encoding_);
    text_ += '\n';
}

void TrailText::Table(const FileType &type, const std::vector<DecodedRecord> &records,
                      const std::string &indent) {
    char *buffer = nullptr;
    size_t size = 0;
    // open_memstream lets PrintRecords write to a FILE while the output collects in a growing
    // buffer that this function must free.
    std::FILE *table = open_memstream(&buffer, &size);
    if (table == nullptr) {
        text_ += indent + "(the table cannot be shown: out of memory)\n";
        return;
    }
    PrintRecords(type, records, OUTPUT_TABLE, encoding_, table);
    // buffer and size hold the final output only after the stream is closed, so the copy into
    // printed must come after fclose.
    std::fclose(table);
    std::string printed(buffer, size);
    std::free(buffer);
    size_t start = 0;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        // A last line without a newline still runs to the end of the text, so it is indented and
        // copied like the others.
        end = end == std::string::npos ? printed.size() : end + 1;
        text_ += indent;
        text_.append(printed, start, end - start);
        start = end;
    }
}
