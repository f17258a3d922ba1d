#include "tools/explain/explain_text.h"

#include <cstdio>
#include <cstdlib>

void TrailText::Line(const std::string &text) {
    text_ += Encode(text, encoding_);
    text_ += '\n';
}

void TrailText::Table(const FileType &type, const std::vector<DecodedRecord> &records,
                      const std::string &indent) {
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *table = open_memstream(&buffer, &size);
    if (table == nullptr) {
        text_ += indent + "(the table cannot be shown: out of memory)\n";
        return;
    }
    PrintRecords(type, records, OUTPUT_TABLE, encoding_, table);
    std::fclose(table);
    std::string printed(buffer, size);
    std::free(buffer);
    size_t start = 0;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        end = end == std::string::npos ? printed.size() : end + 1;
        text_ += indent;
        text_.append(printed, start, end - start);
        start = end;
    }
}
