// JSON text for the tools' machine-readable output.
#pragma once

#include <string>

// A JSON string of UTF-8 text, quotes included: quotes, backslashes and
// control characters escaped.
std::string JsonUtf8String(const std::string &utf8);
