// Windows-1252 and UTF-8: both directions agree for every character
// Windows-1252 holds, and what it cannot hold, or what is no UTF-8, is
// refused rather than turned into some other byte.
#include "shared/windows1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Byte(unsigned value) {
    return std::string(1, static_cast<char>(value));
}

// Known pairs, written out rather than taken from either conversion: the
// ASCII and Latin-1 ends, and the 0x80 to 0x9F block where Windows-1252
// differs from Latin-1.
TEST(Windows1252, ConvertsKnownCharactersBothWays) {
    struct Case {
        unsigned byte;
        std::string utf8;
    } cases[] = {
        {0x20, " "},
        {0x41, "A"},
        {0x7E, "~"},
        {0x80, "\xE2\x82\xAC"}, // euro sign
        {0x82, "\xE2\x80\x9A"}, // single low quotation mark
        {0x8A, "\xC5\xA0"},     // S with caron
        {0x8E, "\xC5\xBD"},     // Z with caron
        {0x91, "\xE2\x80\x98"}, // left single quotation mark
        {0x96, "\xE2\x80\x93"}, // en dash
        {0x99, "\xE2\x84\xA2"}, // trade mark sign
        {0x9F, "\xC5\xB8"},     // Y with diaeresis
        {0xA0, "\xC2\xA0"},     // no-break space
        {0xC4, "\xC3\x84"},     // A with diaeresis
        {0xDC, "\xC3\x9C"},     // U with diaeresis
        {0xDF, "\xC3\x9F"},     // sharp s
        {0xFF, "\xC3\xBF"},     // y with diaeresis
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(Windows1252ToUtf8(Byte(c.byte)), c.utf8);
        std::string back = "left over";
        EXPECT_TRUE(Utf8ToWindows1252(c.utf8, &back));
        EXPECT_EQ(back, Byte(c.byte));
    }
}

TEST(Windows1252, EveryAssignedByteRoundTripsAloneAndInOneText) {
    std::string all;
    for (unsigned byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D) {
            continue;
        }
        SCOPED_TRACE(byte);
        std::string back;
        EXPECT_TRUE(Utf8ToWindows1252(Windows1252ToUtf8(Byte(byte)), &back));
        EXPECT_EQ(back, Byte(byte));
        all += Byte(byte);
    }
    std::string back;
    EXPECT_TRUE(Utf8ToWindows1252(Windows1252ToUtf8(all), &back));
    EXPECT_EQ(back, all);
}

TEST(Windows1252, OnlyTheFiveUnassignedBytesAreUnassigned) {
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        bool unassigned =
            byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
        EXPECT_EQ(IsAssignedInWindows1252(static_cast<unsigned char>(byte)), !unassigned);
    }
}

// Characters Windows-1252 has not, the C1 controls its unassigned bytes
// stand for in Windows1252ToUtf8 among them, and texts that are no UTF-8.
// What was converted before the refused character is kept.
TEST(Windows1252, RefusesWhatItCannotWriteAndWhatIsNoUtf8) {
    struct Case {
        const char *what;
        std::string utf8;
        std::string before;
    } cases[] = {
        {"omega", "T\xCE\xA9R", "T"},
        {"euro then omega", "\xE2\x82\xAC\xCE\xA9", "\x80"},
        {"U+0080, not the euro sign", "\xC2\x80", ""},
        {"U+0081, an unassigned byte's control", "A\xC2\x81", "A"},
        {"U+009D", "\xC2\x9D", ""},
        {"A with macron, just past Latin-1", "\xC4\x80", ""},
        {"a code point beyond the basic plane", "ok\xF0\x9F\x98\x80", "ok"},
        {"byte-order mark", "\xEF\xBB\xBF", ""},
        {"Windows-1252 byte", "T\xDCR", "T"},
        {"lone continuation byte", "\x80", ""},
        {"cut sequence", "\xC3", ""},
        {"cut three-byte sequence", "x\xE2\x82", "x"},
        {"overlong slash", "\xC0\xAF", ""},
        {"overlong three-byte form", "\xE0\x80\xAF", ""},
        {"surrogate", "\xED\xA0\x80", ""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", ""},
        {"no lead byte of UTF-8", "\xF8\x88\x80\x80\x80", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = "left over";
        EXPECT_FALSE(Utf8ToWindows1252(c.utf8, &out));
        EXPECT_EQ(out, c.before);
    }
}

TEST(Windows1252, Utf8SequencesAtTheBoundsOfEachLength) {
    struct Case {
        std::string text;
        size_t length; // 0: refused
        char32_t code;
    } cases[] = {
        {std::string(1, '\0'), 1, 0},
        {"\x7F", 1, 0x7F},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC1\xBF", 0, 0},         // overlong U+007F
        {"\xE0\x9F\xBF", 0, 0},     // overlong U+07FF
        {"\xF0\x8F\xBF\xBF", 0, 0}, // overlong U+FFFF
        {"\xED\xBF\xBF", 0, 0},     // surrogate
        {"\xF4\x90\x80\x80", 0, 0}, // U+110000
        {"\xC3\x41", 0, 0},         // no continuation byte
        {"\xE2\x82", 0, 0},         // cut at the end
        {"\xBF", 0, 0},             // continuation byte alone
        {"\xFF", 0, 0},             // never in UTF-8
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Windows1252ToUtf8(c.text));
        char32_t code = 0xFFFFFFFF;
        EXPECT_EQ(Utf8SequenceAt(c.text, 0, &code), c.length);
        if (c.length != 0) {
            EXPECT_EQ(code, c.code);
        }
    }
    char32_t code;
    EXPECT_EQ(Utf8SequenceAt("ab\xC3\x9C", 2, &code), 2u) << "a sequence inside a text";
    EXPECT_EQ(code, 0xDCu);
    EXPECT_EQ(Utf8SequenceAt("ab", 2, &code), 0u) << "at the end of the text";
}

} // namespace
