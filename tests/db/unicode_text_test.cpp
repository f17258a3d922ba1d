// The client's conversion of a Unicode connection's texts must be the
// server's own latin1 conversion, character for character: anything else
// would make a utf8mb4 installation's files differ from a latin1 one's.
#include "db/db.h"
#include "db/unicode_text.h"
#include "lookup/text_columns.h"

#include "support/test_db.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Utf8Of(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string Converted(std::string utf8, DbUnmappedChar *first) {
    size_t length = ConvertUtf8FieldToLatin1(utf8.data(), utf8.size(), first);
    EXPECT_EQ(utf8[length], '\0');
    return utf8.substr(0, length);
}

TEST(UnicodeTextTest, EveryCodePointConvertsAsTheServerConvertsIt) {
    // Every code point of the first plane (surrogates have no UTF-8 form) and
    // a few beyond, in one text, converted by the server and by the client.
    std::string all;
    for (char32_t code = 1; code < 0x10000; ++code) {
        if (code < 0xD800 || code > 0xDFFF) {
            all += Utf8Of(code);
        }
    }
    for (char32_t code : {0x10000u, 0x1F600u, 0x10FFFFu}) {
        all += Utf8Of(code);
    }
    std::string server = QueryValue("SELECT HEX(CONVERT(_utf8mb4 X'" + Hex(all) + "' USING latin1))");
    DbUnmappedChar first;
    EXPECT_EQ(Hex(Converted(all, &first)), server);
    EXPECT_EQ(first.code, 0x80u);
}

TEST(UnicodeTextTest, FirstUnmappedCharacterIsNotedWithItsPosition) {
    struct Case {
        const char *utf8;
        const char *latin1;
        char32_t code;
        size_t offset;
        const char *shown;
    } cases[] = {
        {"plain", "plain", 0, 0, nullptr},
        {"\xC3\x84pfel \xE2\x82\xAC", "\xC4pfel \x80", 0, 0, nullptr},
        {"\xC2\x81", "\x81", 0, 0, nullptr}, // latin1 keeps the unassigned bytes
        {"B\xC5\x81" "0001", "B?0001", 0x141, 1, "B<U+0141>0001"},
        {"\xC3\x84\xF0\x9F\x98\x80x\xC5\x81", "\xC4?x?", 0x1F600, 1, "\xC4<U+1F600>x<U+0141>"},
        {"e\xCC\x81", "e?", 0x301, 1, "e<U+0301>"},
        {"a\xFF" "b", "a?b", kMalformedUtf8, 1, "a<U+FFFD>b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        DbUnmappedChar first;
        EXPECT_EQ(Converted(c.utf8, &first), c.latin1);
        EXPECT_EQ(first.code, c.code);
        if (c.shown != nullptr) {
            EXPECT_EQ(first.offset, c.offset);
            EXPECT_EQ(first.original, c.utf8);
            EXPECT_EQ(ShownText(first), c.shown);
        }
    }
}

// A latin1 installation is read byte for byte, as before; one column that is
// not latin1 switches the connection to Unicode texts.
TEST(UnicodeTextTest, ConnectionReadsUnicodeOnlyWhenAReadColumnIsNotLatin1) {
    ConnectGenerator();
    LoadFixture("");
    EndGeneratorTransaction();
    ASSERT_EQ(PrepareTextReading(), 0);
    EXPECT_FALSE(DbReadsUnicodeTexts());

    LoadFixture("ALTER TABLE Orvadat.Orv113Sto MODIFY StoKtx VARCHAR(20) CHARACTER SET utf8mb4;"
                "SET NAMES utf8mb4;"
                "INSERT INTO Orvadat.Orv113Sto (StoNum, StoKtx) VALUES (1, 'S\xC3\xBC\xC5\x81');"
                "SET NAMES latin1;");
    EndGeneratorTransaction();
    ASSERT_EQ(PrepareTextReading(), 0);
    EXPECT_TRUE(DbReadsUnicodeTexts());

    // A text value sent in a statement is the latin1 text's UTF-8 form.
    DbCursor cursor = {};
    ASSERT_EQ(SendStatement(&cursor,
                            "SELECT StoKtx, HEX(CAST(StoKtx AS BINARY)), '%s' FROM Orvadat.Orv113Sto",
                            {"\xFC\x80"}),
              0);
    MYSQL_ROW row = nullptr;
    ASSERT_EQ(DbFetch(&cursor, &row), 0);
    EXPECT_STREQ(row[0], "S\xFC?");
    EXPECT_STREQ(row[1], "53C3BCC581");
    EXPECT_STREQ(row[2], "\xFC\x80");
    ASSERT_NE(DbUnmapped(&cursor, 0), nullptr);
    EXPECT_EQ(DbUnmapped(&cursor, 0)->code, 0x141u);
    EXPECT_EQ(DbUnmapped(&cursor, 1), nullptr);
    EXPECT_EQ(DbUnmapped(&cursor, 2), nullptr);
    DbFree(&cursor);
    ASSERT_EQ(DbSetUnicodeTexts(false), 0);
}

} // namespace
