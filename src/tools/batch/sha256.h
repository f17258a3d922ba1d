// SHA-256 of a file, in lower-case hexadecimal as sha256sum prints it: the
// journal names the content a job's file was to have, so that an auditor (or
// the next night) can tell whether that content reached the target.
#pragma once

#include <string>
#include <string_view>

// The digest of the bytes.
std::string Sha256Hex(std::string_view bytes);

// The digest of the file's content; false with errno set when it cannot be
// read.
bool Sha256OfFile(const std::string &path, std::string *hex);
