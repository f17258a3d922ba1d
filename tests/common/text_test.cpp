// The text helpers every subsystem shares: one table of cases per helper.
#include "common/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Printable form of a text for the failure messages: control bytes and bytes
// above 0x7E as \xNN.
std::string Shown(const std::string &text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0x0F];
        } else {
            shown += c;
        }
    }
    return '"' + shown + '"';
}

TEST(TextTest, TrimRightRemovesTrailingBlanksAndTabsOnly) {
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"abc  ", "abc"},
        {"abc\t \t", "abc"},
        {"  abc  ", "  abc"},    // leading blanks stay
        {"a b\tc \t", "a b\tc"}, // inner blanks and tabs stay
        // A text of only blanks and tabs is kept, not emptied.
        {" ", " "},
        {"   ", "   "},
        {"\t \t", "\t \t"},
        // Line feeds and carriage returns are no blanks: they and whatever
        // stands before them stay.
        {"abc\n", "abc\n"},
        {"abc\r", "abc\r"},
        {"abc \r\n", "abc \r\n"},
        {"abc\n  ", "abc\n"},
        {" \n ", " \n"},
        // Other white space and Windows-1252 letters are text.
        {"abc\v", "abc\v"},
        {"abc\f", "abc\f"},
        {"abc\xA0", "abc\xA0"},
        {"h\xE4ngen \t", "h\xE4ngen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Shown(c.text));
        char text[32];
        std::memset(text, '#', sizeof text);
        ASSERT_LT(std::strlen(c.text), sizeof text);
        std::memcpy(text, c.text, std::strlen(c.text) + 1);
        EXPECT_EQ(TrimRight(text), text) << "the text itself is returned";
        EXPECT_EQ(Shown(text), Shown(c.expected));
        // Nothing after the original terminator is touched.
        for (size_t i = std::strlen(c.text) + 1; i < sizeof text; ++i) {
            EXPECT_EQ(text[i], '#') << i;
        }
    }
}

TEST(TextTest, TrimLeftSkipsBlanksTabsAndLineFeeds) {
    struct Case {
        const char *text;
        size_t offset; // of the returned position from the start of the text
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {" abc", 1},
        {"  abc  ", 2},
        {"\tabc", 1},
        {"\nabc", 1},
        {" \t\n \nabc", 5},
        {"a b", 0},
        // A carriage return and other white space end the skipping.
        {"\rabc", 0},
        {" \r abc", 1},
        {"\vabc", 0},
        {"\fabc", 0},
        {"\xA0"
         "abc",
         0},
        // Nothing but skipped characters: the start of the text.
        {" ", 0},
        {"   ", 0},
        {" \t\n", 0},
        {"\n\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Shown(c.text));
        EXPECT_EQ(TrimLeft(c.text), c.text + c.offset);
    }
}

TEST(TextTest, UpperCaseInPlaceConvertsOnlyAToZ) {
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "ABC"},
        {"xyz", "XYZ"},
        {"MiXeD 09-_;", "MIXED 09-_;"},
        {"ABC", "ABC"},
        // The neighbours of the two ranges stay.
        {"`{@[", "`{@["},
        // Windows-1252 letters are not converted.
        {"\xE4\xF6\xFC\xDF", "\xE4\xF6\xFC\xDF"},
        {"\xE0\xE9\xF1\xFF", "\xE0\xE9\xF1\xFF"},
        {"h\xE4ngen", "H\xE4NGEN"},
        {"a\tb\nc\rd", "A\tB\nC\rD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Shown(c.text));
        char text[32];
        ASSERT_LT(std::strlen(c.text), sizeof text);
        std::memcpy(text, c.text, std::strlen(c.text) + 1);
        EXPECT_EQ(UpperCaseInPlace(text), text) << "the text itself is returned";
        EXPECT_EQ(Shown(text), Shown(c.expected));
    }
}

TEST(TextTest, ParseLeadingDecimalReadsUpToTheFirstNonDigit) {
    struct Case {
        const char *text;
        int expected;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"42", 42},
        {"007", 7},
        // Leading white space of any kind is skipped.
        {"  42", 42},
        {"\t\n\v\f\r 7", 7},
        // One sign is accepted, directly before the digits.
        {"+5", 5},
        {"-5", -5},
        {"  -12", -12},
        {"-0", 0},
        {"+", 0},
        {"-", 0},
        {"--5", 0},
        {"+-5", 0},
        {"- 5", 0},
        // The first non-digit ends the number.
        {"12abc", 12},
        {"1 2", 1},
        {"3.9", 3},
        {"1e3", 1},
        {"0x1A", 0},
        {"12\n", 12},
        // No digits at all give 0.
        {"abc", 0},
        {" ", 0},
        {"x12", 0},
        // Beyond the 32-bit range the value is clamped.
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999999999999", INT_MIN},
        {"000000000000000000012", 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "null" : Shown(c.text));
        EXPECT_EQ(ParseLeadingDecimal(c.text), c.expected);
    }
}

TEST(TextTest, CopyTextCopiesWholeOrLeavesAnEmptyText) {
    struct Case {
        size_t capacity;
        const char *source;
        int result;
        const char *expected; // the target's text; null when it stays untouched
    };
    const Case cases[] = {
        {4, "abc", 1, "abc"},
        {10, "abc", 1, "abc"},
        {1, "", 1, ""},
        {4, "", 1, ""},
        // Too long by one or more: an empty text, never a cut one.
        {4, "abcd", 0, ""},
        {4, "abcdefgh", 0, ""},
        {1, "a", 0, ""},
        // No room even for the terminator: nothing is written.
        {0, "", 0, nullptr},
        {0, "abc", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Shown(c.source) + " into " + std::to_string(c.capacity));
        char target[16];
        std::memset(target, '#', sizeof target);
        EXPECT_EQ(CopyText(target, c.capacity, c.source), c.result);
        if (c.expected == nullptr) {
            EXPECT_EQ(target[0], '#');
        } else {
            EXPECT_STREQ(target, c.expected);
        }
        for (size_t i = c.capacity; i < sizeof target; ++i) {
            EXPECT_EQ(target[i], '#') << "beyond the capacity at " << i;
        }
    }
}

TEST(TextTest, PlaceTextAndFillColumnsWriteOnlyTheirColumns) {
    struct PlaceCase {
        size_t column;
        size_t width;
        const char *source;
        size_t notPlaced;
        const char *record;
    };
    const PlaceCase places[] = {
        {2, 3, "ab", 0, "..ab......"}, // no padding, no terminator
        {2, 3, "abc", 0, "..abc....."},         {2, 3, "abcde", 2, "..abc....."},
        {0, 10, "0123456789", 0, "0123456789"}, {7, 3, "xyz!", 1, ".......xyz"},
        {2, 0, "abc", 3, ".........."},         {2, 3, "", 0, ".........."},
    };
    for (const PlaceCase &c : places) {
        SCOPED_TRACE(Shown(c.source) + " at " + std::to_string(c.column) + " width " +
                     std::to_string(c.width));
        char record[11] = "..........";
        EXPECT_EQ(PlaceText(record, c.column, c.width, c.source), c.notPlaced);
        EXPECT_STREQ(record, c.record);
    }

    struct FillCase {
        size_t column;
        size_t count;
        char fill;
        const char *record;
    };
    const FillCase fills[] = {
        {1, 3, ' ', ".   ......"},
        {0, 10, '0', "0000000000"},
        {9, 1, 'X', ".........X"},
        {4, 0, 'X', ".........."},
    };
    for (const FillCase &c : fills) {
        SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.column));
        char record[11] = "..........";
        FillColumns(record, c.column, c.count, c.fill);
        EXPECT_STREQ(record, c.record);
    }
}

} // namespace
