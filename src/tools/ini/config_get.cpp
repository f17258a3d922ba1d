// preluxa-ini get: the one value the generator reads for a key, for scripts.
#include "tools/ini/config_tool.h"

#include "common/text.h"
#include "run/config.h"
#include "run/tls_entries.h"

#include <cstring>

namespace {

const TimeoutEntry *FindTimeoutEntry(const char *key) {
    for (const TimeoutEntry &timeout : kTimeoutEntries) {
        if (std::strcmp(key, timeout.key) == 0) {
            return &timeout;
        }
    }
    return nullptr;
}

// Reports a file the generator could not read. Returns true when `status`
// is neither unreadable nor malformed.
bool Readable(int status, const char *path, std::FILE *err) {
    if (status == CONFIG_UNREADABLE) {
        std::fprintf(err, "preluxa-ini: cannot read '%s': %s\n", path, ConfigErrorReason);
        return false;
    }
    if (status == CONFIG_MALFORMED) {
        std::fprintf(err, "preluxa-ini: cannot read '%s': the generator cannot read its line %d\n",
                     path, ConfigErrorLine);
        return false;
    }
    return true;
}

int GetTimeout(const char *path, const TimeoutEntry &timeout, std::FILE *out, std::FILE *err) {
    DbTimeouts timeouts = kDefaultDbTimeouts;
    int status;
    TimeoutEntryRead read = ReadTimeoutEntry(timeout, path, &timeouts, &status);
    if (!Readable(status, path, err)) {
        return kToolFailure;
    }
    if (read == TIMEOUT_ABSENT) {
        std::fprintf(err, "preluxa-ini: '%s' has no entry %s; the generator uses %u seconds\n",
                     path, timeout.key, kDefaultDbTimeouts.*timeout.seconds);
        return kToolNoEntry;
    }
    std::fprintf(out, "%s\n", ConfigValue);
    if (read == TIMEOUT_INVALID) {
        std::fprintf(err,
                     "preluxa-ini: the generator refuses %s in '%s': not a whole number of "
                     "seconds from %u to %u\n",
                     timeout.key, path, kShortestTimeout, kLongestTimeout);
        return kToolFailure;
    }
    return kToolSuccess;
}

// A TLS entry: only one of its own key counts, as in the generator, which
// checks the mode, the file names and the files before connecting.
int GetTlsEntry(const char *path, const char *key, std::FILE *out, std::FILE *err) {
    int status = ReadConfigValue("", key, 0, path);
    if (!Readable(status, path, err)) {
        return kToolFailure;
    }
    if (status != CONFIG_FOUND || std::strcmp(ConfigFoundKey, key) != 0) {
        std::fprintf(err, "preluxa-ini: '%s' has no entry %s\n", path, key);
        return kToolNoEntry;
    }
    std::fprintf(out, "%s\n", ConfigValue);
    DbTlsMode mode;
    if (std::strcmp(key, kTlsModeKey) == 0 && !ParseTlsMode(ConfigValue, &mode)) {
        std::fprintf(err,
                     "preluxa-ini: the generator refuses TLS in '%s': none of off, required, "
                     "verify-ca, verify-identity\n",
                     path);
        return kToolFailure;
    }
    return kToolSuccess;
}

// LOGIN, PASS, NET8 and SCHEMA: any entry that answers the lookup counts, as
// in the generator.
int GetLoginValue(const char *path, const char *key, std::FILE *out, std::FILE *err) {
    int status = ReadConfigValue("", key, 0, path);
    if (!Readable(status, path, err)) {
        return kToolFailure;
    }
    if (status != CONFIG_FOUND) {
        std::fprintf(err, "preluxa-ini: '%s' has no entry %s\n", path, key);
        return kToolNoEntry;
    }
    char value[kConfigFieldCapacity + 1];
    CopyText(value, sizeof value, ConfigValue);
    size_t length = std::strlen(value);
    size_t capacity = StoredLoginCapacity(key);
    // The schema name as write and set take it: the generator drops the
    // stored value's last character, the blank they store behind the name.
    if (std::strcmp(key, "SCHEMA") == 0 && length > 0) {
        value[length - 1] = '\0';
    }
    std::fprintf(out, "%s\n", value);
    if (length > capacity) {
        std::fprintf(err,
                     "preluxa-ini: the generator refuses %s in '%s': %zu characters, at most "
                     "%zu\n",
                     key, path, length, capacity);
        return kToolFailure;
    }
    return kToolSuccess;
}

} // namespace

int GetConfigEntry(const char *path, const char *key, int showPassword, std::FILE *out,
                   std::FILE *err) {
    if (!CheckKnownKey(key, err)) {
        return kToolUsageError;
    }
    if (std::strcmp(key, "PASS") == 0 && !showPassword) {
        std::fputs("preluxa-ini: get PASS prints the password in clear: add --show-password\n",
                   err);
        return kToolUsageError;
    }
    if (IsTlsKey(key)) {
        return GetTlsEntry(path, key, out, err);
    }
    const TimeoutEntry *timeout = FindTimeoutEntry(key);
    if (timeout != nullptr) {
        return GetTimeout(path, *timeout, out, err);
    }
    return GetLoginValue(path, key, out, err);
}
