/*
 * Turns configuration entries into login values: one timeout entry, its seconds and the schema
 * name. ReadTimeoutEntry looks the key up with an empty section and number 0. It accepts the
 * answer only when the found key is the key itself, and then writes the seconds into the
 * DbTimeouts member that the entry's pointer names.
 */
#include "run/login.h"

#include "common/text.h"
#include "run/config.h"

#include <cstring>

TimeoutEntryRead ReadTimeoutEntry(const TimeoutEntry &entry, const char *path,
                                  DbTimeouts *timeouts, int *configStatus) {
    *configStatus = ReadConfigValue("", entry.key, 0, path);
    if (*configStatus != CONFIG_FOUND || std::strcmp(ConfigFoundKey, entry.key) != 0) {
        return TIMEOUT_ABSENT;
    }
    return ParseTimeoutSeconds(ConfigValue, &(timeouts->*entry.seconds)) ? TIMEOUT_READ
                                                                         : TIMEOUT_INVALID;
}

bool ParseTimeoutSeconds(const char *text, unsigned int *seconds) {
    unsigned int value = 0;
    const char *p = text;
    // Stops once the value is past the bound, so it cannot overflow.
    for (; *p >= '0' && *p <= '9' && value <= kLongestTimeout; ++p) {
        value = value * 10 + static_cast<unsigned int>(*p - '0');
    }
    // For "90" the result is 90. "0" fails the lower bound, and "90s" stops at 's', which is not
    // the end. A long run of digits stops once the value passes 86400 and fails on a digit left
    // unread.
    if (p == text || *p != '\0' || value < kShortestTimeout || value > kLongestTimeout) {
        return false;
    }
    *seconds = value;
    return true;
}

void SchemaNameFromValue(const char *value, char *schema) {
    size_t length = std::strlen(value);
    if (length > kSchemaValueCapacity) {
        length = kSchemaValueCapacity;
    }
    // The stored value carries one character more than the schema name.
    size_t nameLength = length > 0 ? length - 1 : 0;
    std::memcpy(schema, value, nameLength);
    schema[nameLength] = '\0';
    UpperCaseInPlace(schema);
}
