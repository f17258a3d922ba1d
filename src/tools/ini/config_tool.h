// preluxa-ini, the administrators' tool for the configuration file from which
// the download generator reads its database login: writing the four login
// entries, changing one entry, showing what the generator will read, and
// obfuscating a single value. Messages go to the given streams so that the
// commands can be run from tests.
//
// The values are obfuscated, not encrypted: the key is built into the
// programs. What protects the file is its mode 0600 and its owner.
#pragma once

#include "run/login.h"

#include <cstddef>
#include <cstdio>

// Exit statuses.
constexpr int kToolSuccess = 0;
constexpr int kToolFailure = 1;
constexpr int kToolUsageError = 2; // wrong command line, also a key the generator does not read
constexpr int kToolNoEntry = 3;    // get: the file has no entry the generator reads for the key

// Longest plain values the generator accepts: LOGIN, PASS and NET8, and the
// schema name (stored under SCHEMA with one extra character).
constexpr size_t kLoginValueCapacity = kLoginCapacity;
constexpr size_t kSchemaNameCapacity = kSchemaValueCapacity - 1;
// Longest plain value of any other key: its obfuscated text, 16 characters
// per 8 bytes, must fit the file's 200-character value field.
constexpr size_t kOtherValueCapacity = 96;
// Longest key; keys are printable ASCII without blanks and ";".
constexpr size_t kKeyCapacity = 40;

// 1 when the generator reads the key: LOGIN, PASS, NET8, SCHEMA, one of
// the timeouts or of the TLS entries. Otherwise prints the reason to err and
// returns 0.
int CheckKnownKey(const char *key, std::FILE *err);

// The longest stored value the generator takes for LOGIN, PASS, NET8 or
// SCHEMA (whose stored value holds the schema name and one more character).
size_t StoredLoginCapacity(const char *key);

// 1 for TLS, TLS_CA, TLS_CERT and TLS_KEY.
int IsTlsKey(const char *key);

// 1 when `text` is a timeout the generator accepts: digits only, 1 to 86400.
int IsTimeoutValue(const char *text);

// Checks a key and the plain value meant for it (a timeout key needs a
// timeout value, TLS one of its modes). Returns 1, or 0 after printing the reason to err.
int CheckConfigEntry(const char *key, const char *value, std::FILE *err);

// Creates or replaces the file at path with the entries LOGIN, PASS, NET8 and
// SCHEMA, numbered 1 to 4, each under the heading "PRELUXA;DB;". Returns an
// exit status.
int WriteConfigFile(const char *path, const char *login, const char *password, const char *host,
                    const char *schema, std::FILE *err);

// Replaces the value of the first entry whose key is `key`, or appends an
// entry with the next free number; every other line stays byte for byte.
// A key the generator does not read is refused (kToolUsageError). Returns an
// exit status.
int SetConfigEntry(const char *path, const char *key, const char *value, std::FILE *err);

// Prints, for LOGIN, PASS, NET8 and SCHEMA, the value the generator reads,
// the password as *** unless showPassword, and the schema name it uses; then
// the three timeouts, "(default N)" for one that is not in the file, and the
// TLS entries the file has. Returns kToolSuccess when the four login entries
// were found and every value is one the generator accepts.
int ListConfigFile(const char *path, int showPassword, std::FILE *out, std::FILE *err);

// Prints the one value the generator reads for `key` from the file at path,
// decrypted, on a line of its own: for SCHEMA the schema name without the
// last character of the stored value, which the generator drops. A key the
// generator does not read, and PASS unless showPassword, are refused
// (kToolUsageError) before the file is read. Returns kToolSuccess;
// kToolNoEntry when the generator finds no entry for the key (a timeout:
// none of its own); kToolFailure when the file cannot be read, the generator
// cannot read one of its lines, or it refuses the value (which is printed).
int GetConfigEntry(const char *path, const char *key, int showPassword, std::FILE *out,
                   std::FILE *err);

// Runs one command line. A value given as "-" is read as one line from `in`;
// when `in` is a terminal, a prompt goes to err and a password is read
// without echo.
int RunConfigTool(int argc, const char *const *argv, std::FILE *in, std::FILE *out, std::FILE *err);
