// Converting the Windows-1252 texts of the database and the download files
// for tools that show them in UTF-8.
#pragma once

#include <string>

// The UTF-8 form of a Windows-1252 text. The code points 0x80 to 0x9F that
// Windows-1252 assigns differently from Latin-1 are mapped as Windows does;
// the five it leaves unassigned become the C1 controls of the same number.
std::string Windows1252ToUtf8(const std::string &text);
