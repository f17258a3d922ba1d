// Texts of a connection that reads Unicode: the server sends every text in
// UTF-8 and the client turns it into the single-byte form that the download
// files, the console and the lookups use, exactly as the server's own latin1
// conversion would, but without hiding a character that has no such form.
#pragma once

#include <cstddef>
#include <string>

// The first character of a text that has no latin1 (Windows-1252) form.
struct DbUnmappedChar {
    char32_t code = 0;    // its code point; 0 when the text has none
    size_t offset = 0;    // its position in the converted text, one byte a character
    std::string original; // the whole text as the server sent it, in UTF-8
};

// The server's number of the character set of binary columns and numbers,
// whose bytes are never converted.
constexpr unsigned int kBinaryCharacterSet = 63;

// Code point reported for a byte that does not start well-formed UTF-8.
constexpr char32_t kMalformedUtf8 = 0xFFFD;

// Converts `length` bytes of UTF-8 at `field` into their latin1 form, in
// place, and ends them with a zero byte: every character the server's latin1
// holds becomes its byte, every other one the '?' the server would have
// sent. Returns the converted length; *first tells the first character that
// became '?' (code 0 when none did).
size_t ConvertUtf8FieldToLatin1(char *field, size_t length, DbUnmappedChar *first);

// The text as a console line shows it: its latin1 form, with each character
// that has none written as "<U+XXXX>", so that it cannot be taken for another
// text (a '?' in its place could name another badge).
std::string ShownText(const DbUnmappedChar &unmapped);

// The UTF-8 form of a latin1 text: what a text value placed into a statement
// is sent as on a Unicode connection.
void AppendLatin1AsUtf8(std::string *out, const char *text, size_t length);

// Whether a latin1 text needs converting at all (it has a byte above 0x7F).
bool HasHighBytes(const char *text, size_t length);
