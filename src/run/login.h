// How the generator takes its login from the configuration file: the
// capacities of the values, the schema rule and the optional timeouts. Run
// control reads with these rules; the tools that write or check the file use
// the same ones.
#pragma once

#include "db/db.h"

#include <cstddef>

constexpr size_t kLoginCapacity = 50;       // LOGIN, PASS and NET8, in characters
constexpr size_t kSchemaValueCapacity = 21; // SCHEMA as stored: the name and one more character

// Bounds of the optional timeout entries, in seconds.
constexpr unsigned int kShortestTimeout = 1;
constexpr unsigned int kLongestTimeout = 86400;

// The optional timeout entries and where each goes.
struct TimeoutEntry {
    const char *key;                   // the entry's key
    unsigned int DbTimeouts::*seconds; // the timeout it sets
};
constexpr TimeoutEntry kTimeoutEntries[3] = {
    {"CONNECT_TIMEOUT", &DbTimeouts::connectSeconds},
    {"READ_TIMEOUT", &DbTimeouts::readSeconds},
    {"WRITE_TIMEOUT", &DbTimeouts::writeSeconds}};

// What reading one optional timeout entry gave.
enum TimeoutEntryRead {
    TIMEOUT_ABSENT,  // no entry of that very key: the timeout keeps its value
    TIMEOUT_READ,    // the timeout is set from the entry
    TIMEOUT_INVALID, // the entry's value (in ConfigValue) is no whole number of seconds in range
};

// Reads the timeout entry of `entry` from the configuration file at `path`
// into *timeouts. Only an entry of the key itself counts: an entry with an
// empty section or a number reading 0 answers the lookup too. *configStatus
// gets the status of ReadConfigValue; when that tells of an unreadable or
// malformed file, the result means nothing and the caller reports the file.
TimeoutEntryRead ReadTimeoutEntry(const TimeoutEntry &entry, const char *path,
                                  DbTimeouts *timeouts, int *configStatus);

// A timeout value as the generator takes it: digits only (no sign, no blank),
// 1 to 86400. Returns true and the seconds, or false.
bool ParseTimeoutSeconds(const char *text, unsigned int *seconds);

// The schema name of a stored SCHEMA value: all but its last character, in
// upper case (empty for an empty value). `schema` holds kSchemaValueCapacity
// characters and its terminator; the value must fit it.
void SchemaNameFromValue(const char *value, char *schema);
