#include "db/unicode_text.h"

#include "shared/windows1252.h"

#include <cstdio>
#include <string_view>

bool HasHighBytes(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return true;
        }
    }
    return false;
}

namespace {

// The latin1 byte of the character at text[at] and its length in bytes; the
// byte is -1, and *code tells the character, when it has none.
int NextLatin1Byte(std::string_view text, size_t at, size_t *sequence, char32_t *code) {
    *sequence = Utf8SequenceAt(text, at, code);
    if (*sequence == 0) {
        *sequence = 1;
        *code = kMalformedUtf8;
        return -1;
    }
    return Latin1ByteOf(*code);
}

} // namespace

size_t ConvertUtf8FieldToLatin1(char *field, size_t length, DbUnmappedChar *first) {
    first->code = 0;
    if (!HasHighBytes(field, length)) {
        return length;
    }
    const std::string_view text(field, length);
    // Written behind where it reads (no character grows), so it converts in
    // place; the server's text is kept only for a field that will be reported.
    size_t in = 0;
    size_t out = 0;
    while (in < length) {
        size_t sequence;
        char32_t code;
        int byte = NextLatin1Byte(text, in, &sequence, &code);
        if (byte < 0 && first->code == 0) {
            first->code = code;
            first->offset = out;
            // Every character before it came back to its byte, so its
            // UTF-8 form is that of the converted text.
            first->original = Windows1252ToUtf8(std::string(field, out));
            first->original.append(text.substr(in));
        }
        field[out++] = static_cast<char>(byte < 0 ? '?' : byte);
        in += sequence;
    }
    field[out] = '\0';
    return out;
}

std::string ShownText(const DbUnmappedChar &unmapped) {
    const std::string_view text = unmapped.original;
    std::string shown;
    size_t at = 0;
    while (at < text.size()) {
        size_t sequence;
        char32_t code;
        int byte = NextLatin1Byte(text, at, &sequence, &code);
        if (byte >= 0) {
            shown.push_back(static_cast<char>(byte));
        } else {
            char escape[16];
            std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(code));
            shown += escape;
        }
        at += sequence;
    }
    return shown;
}

void AppendLatin1AsUtf8(std::string *out, const char *text, size_t length) {
    out->append(Windows1252ToUtf8(std::string(text, length)));
}
