// Converting between the Windows-1252 texts of the database and the download
// files and UTF-8, for tools that show them or read them from UTF-8 files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The UTF-8 form of a Windows-1252 text. The code points 0x80 to 0x9F that
// Windows-1252 assigns differently from Latin-1 are mapped as Windows does;
// the five it leaves unassigned become the C1 controls of the same number.
std::string Windows1252ToUtf8(const std::string &text);

// Appends the UTF-8 form of a code point (up to U+10FFFF).
void AppendUtf8(std::string *out, char32_t code);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at
// text[at], with its code point in *code; 0 when none starts there: a stray
// continuation byte, a cut sequence, an overlong form, a surrogate or a code
// point beyond U+10FFFF.
size_t Utf8SequenceAt(std::string_view text, size_t at, char32_t *code);

// False for the five bytes Windows-1252 leaves unassigned: 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D.
bool IsAssignedInWindows1252(unsigned char byte);

// The byte the database server gives a code point when it converts text to
// its latin1: the Windows-1252 byte, or for the five bytes Windows-1252
// leaves unassigned the C1 control of the same number (so that every byte of
// a latin1 column survives the way to Unicode and back); -1 for a character
// that has no such byte.
int Latin1ByteOf(char32_t code);

// The Windows-1252 form of a UTF-8 text, the inverse of Windows1252ToUtf8 for
// every character Windows-1252 holds. Returns false when the text is not
// well-formed UTF-8 or holds a character Windows-1252 has not (the C1
// controls among them); out then holds the conversion of the text before
// that character.
bool Utf8ToWindows1252(const std::string &utf8, std::string *out);
