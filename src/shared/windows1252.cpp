/*
 * Converts text between Windows-1252 bytes and UTF-8 and decodes single UTF-8 sequences. The
 * reverse direction gets the code points of bytes 0x80 to 0x9F by running the forward conversion
 * once, in a lazily built table. Latin1ByteOf gives the database's latin1 byte of a code point.
 * Utf8ToWindows1252 takes each sequence through Utf8SequenceAt and that byte, and stops at the
 * first one that has none.
 */
#include "shared/windows1252.h"

std::string Windows1252ToUtf8(const std::string &text) {
    // Indexed by byte minus 0x80; only bytes 0x80 to 0x9F go through it, and every other byte is
    // taken as its own code point.
    static const unsigned short kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (unsigned char c : text) {
        AppendUtf8(&out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

// Example: U+00E9 is below 0x800, so it gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F)
// = 0xA9.
void AppendUtf8(std::string *out, char32_t code) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

namespace {

// The code point of each byte 0x80 to 0x9F, taken from Windows1252ToUtf8 so
// that the two directions cannot disagree.
struct HighCodes {
    char32_t code[32] = {};
    // Each single byte is converted forward and decoded back, so Latin1ByteOf needs no second
    // table.
    HighCodes() {
        for (unsigned byte = 0x80; byte < 0xA0; ++byte) {
            std::string utf8 = Windows1252ToUtf8(std::string(1, static_cast<char>(byte)));
            Utf8SequenceAt(utf8, 0, &code[byte - 0x80]);
        }
    }
};

const HighCodes &High() {
    // A function-local static, built once on the first call and shared by every later lookup.
    static const HighCodes high;
    return high;
}

} // namespace

int Latin1ByteOf(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        return static_cast<int>(code);
    }
    // A linear search over the 32 entries; for the five unassigned bytes it finds the byte itself,
    // since the forward table maps them to their own number.
    for (unsigned byte = 0x80; byte < 0xA0; ++byte) {
        if (High().code[byte - 0x80] == code) {
            return static_cast<int>(byte);
        }
    }
    return -1;
}

namespace {

// The Windows-1252 byte of a code point, or -1 when it has none.
int Windows1252Byte(char32_t code) {
    int byte = Latin1ByteOf(code);
    // Drops the bytes Latin1ByteOf accepts only as C1 controls, so Utf8ToWindows1252 refuses those
    // characters.
    return byte >= 0 && IsAssignedInWindows1252(static_cast<unsigned char>(byte)) ? byte : -1;
}

} // namespace

size_t Utf8SequenceAt(std::string_view text, size_t at, char32_t *code) {
    if (at >= text.size()) {
        return 0;
    }
    auto lead = static_cast<unsigned char>(text[at]);
    size_t length;
    char32_t value;
    char32_t smallest;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up only
    // values beyond U+10FFFF, so they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop so that text[at + i] stays inside the view.
    if (text.size() - at < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below the three-byte smallest of 0x800, and is refused as
    // overlong; ED A0 80 gives 0xD800, a surrogate.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

bool IsAssignedInWindows1252(unsigned char byte) {
    return byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D;
}

bool Utf8ToWindows1252(const std::string &utf8, std::string *out) {
    out->clear();
    size_t at = 0;
    while (at < utf8.size()) {
        char32_t code;
        size_t length = Utf8SequenceAt(utf8, at, &code);
        if (length == 0) {
            return false;
        }
        int byte = Windows1252Byte(code);
        if (byte < 0) {
            return false;
        }
        out->push_back(static_cast<char>(byte));
        at += length;
    }
    return true;
}
