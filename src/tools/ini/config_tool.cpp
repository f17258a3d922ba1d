#include "tools/ini/config_tool.h"

#include "common/text.h"
#include "run/config.h"
#include "run/password.h"
#include "run/tls_entries.h"
#include "shared/atomic_file.h"
#include "tools/ini/config_lines.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Written before every value line, so each entry takes exactly two lines; SetConfigEntry relies on
// that pairing when it checks whether the line count is odd.
constexpr char kHeadingLine[] = "PRELUXA;DB;\n";

// The four login keys the generator reads, in the order it reads them.
constexpr const char *kLoginKeys[4] = {"LOGIN", "PASS", "NET8", "SCHEMA"};

// Width of the key column of `list`: the longest key and its colon.
constexpr int kListKeyWidth = 16;

// Longest plain value as stored: any value, plus the blank behind a schema name.
constexpr size_t kStoredValueCapacity = kOtherValueCapacity + 1;

// Exact, case-sensitive match through strcmp, so "login" is not the key LOGIN.
int IsKey(const char *key, const char *name) {
    return std::strcmp(key, name) == 0;
}

// Scans kTimeoutEntries, so any key listed there counts as a timeout, in whatever order the table
// holds them.
int IsTimeoutKey(const char *key) {
    for (const TimeoutEntry &timeout : kTimeoutEntries) {
        if (IsKey(key, timeout.key)) {
            return 1;
        }
    }
    return 0;
}

} // namespace

// Kept outside the anonymous namespace because config_tool.h declares it; matches kTlsModeKey or
// any of kTlsFileKeys.
int IsTlsKey(const char *key) {
    if (IsKey(key, kTlsModeKey)) {
        return 1;
    }
    for (const char *file : kTlsFileKeys) {
        if (IsKey(key, file)) {
            return 1;
        }
    }
    return 0;
}

namespace {

// The plain-value limit that CheckConfigEntry enforces: the login limit for LOGIN, PASS and NET8,
// the schema-name limit (without its trailing blank) for SCHEMA, and kOtherValueCapacity for every
// other key, timeouts and TLS entries included.
size_t ValueCapacityOf(const char *key) {
    if (IsKey(key, "LOGIN") || IsKey(key, "PASS") || IsKey(key, "NET8")) {
        return kLoginValueCapacity;
    }
    if (IsKey(key, "SCHEMA")) {
        return kSchemaNameCapacity;
    }
    return kOtherValueCapacity;
}

// The text stored for a value: the generator drops the last character of
// the SCHEMA value, so a schema name gets one blank behind it.
int BuildStoredValue(const char *key, const char *value, char *stored, size_t capacity) {
    // A failure reported by CopyText makes the whole build fail, so no caller encrypts or compares
    // a value that did not fit.
    if (!CopyText(stored, capacity, value)) {
        return 0;
    }
    if (IsKey(key, "SCHEMA")) {
        size_t length = std::strlen(stored);
        // The blank and the terminator need two more bytes. Example: with the callers' 98-byte
        // buffer a 96-character name gives 96 + 2 = 98 and fits, while 97 characters give 99 and
        // fail; stored is emptied so no half-built value is left.
        if (length + 2 > capacity) {
            stored[0] = '\0';
            return 0;
        }
        stored[length] = ' ';
        stored[length + 1] = '\0';
    }
    return 1;
}

int EncryptStoredValue(const char *key, const char *value, char *hex, size_t capacity) {
    // Sized for the longest plain value, its possible blank and the terminator.
    char stored[kStoredValueCapacity + 1];
    if (!BuildStoredValue(key, value, stored, sizeof stored)) {
        return 0;
    }
    // A negative result from EncryptPassword counts as failure; SetConfigEntry reports that as a
    // value too long.
    return EncryptPassword(stored, hex, capacity, kConfigKey) >= 0;
}

// Writes one entry: the heading line and "number;key;encrypted value".
int WriteEntry(std::FILE *file, int number, const char *key, const char *value) {
    // The hex text must fit one value field and its terminator.
    char hex[kConfigFieldCapacity + 1];
    if (!EncryptStoredValue(key, value, hex, sizeof hex)) {
        return 0;
    }
    return std::fprintf(file, "%s%d;%s;%s\n", kHeadingLine, number, key, hex) > 0;
}

// Reads the finished file back the way the generator does and checks that
// `key` gives the stored form of `value`. Catches an entry that an earlier
// one shadows: one with an empty section or a number reading 0 answers every
// lookup. `target` is the file the messages name.
int VerifyEntry(const char *path, const char *target, const char *key, const char *value,
                std::FILE *err) {
    // The expected text is rebuilt from the plain value, so ConfigValue is compared with the
    // stored form, schema blank included.
    char stored[kStoredValueCapacity + 1];
    if (!BuildStoredValue(key, value, stored, sizeof stored)) {
        return 0;
    }
    // The lookup uses an empty section and number 0. ConfigValue and ConfigErrorLine are shared
    // values filled by this call, so they are read before any other lookup can overwrite them.
    int status = ReadConfigValue("", key, 0, path);
    if (status == CONFIG_FOUND && std::strcmp(ConfigValue, stored) == 0) {
        return 1;
    }
    // Everything except found-and-equal ends in failure: a malformed file is reported with its
    // line, and any other outcome (key not found, different value) is put down to a shadowing
    // entry.
    if (status == CONFIG_MALFORMED) {
        std::fprintf(err,
                     "preluxa-ini: cannot change '%s': the generator cannot read its line %d\n",
                     target, ConfigErrorLine);
    } else {
        std::fprintf(err,
                     "preluxa-ini: cannot change '%s': the generator would not read '%s' as "
                     "written; an earlier entry with an empty section or a number reading 0 "
                     "answers every lookup\n",
                     target, key);
    }
    return 0;
}

// Checks the temporary file and puts it in place; discards it on any failure.
int FinishReplacement(AtomicFile *replacement, const char *const *keys, const char *const *values,
                      int count, std::FILE *err) {
    // The file must be closed before it can be read back by its path; the reason for a failed
    // close is taken from errno.
    if (!CloseAtomicFile(replacement)) {
        std::fprintf(err, "preluxa-ini: cannot write '%s': %s\n", replacement->tempPath,
                     std::strerror(errno));
        DiscardAtomicFile(replacement);
        return kToolFailure;
    }
    // Every written key is read back; the first mismatch discards the temporary file, so the
    // target is left unchanged.
    for (int i = 0; i < count; ++i) {
        if (!VerifyEntry(replacement->tempPath, replacement->targetPath, keys[i], values[i], err)) {
            DiscardAtomicFile(replacement);
            return kToolFailure;
        }
    }
    // Reached only after all checks pass; this is the only step that changes the target.
    if (!CommitAtomicFile(replacement)) {
        std::fprintf(err, "preluxa-ini: cannot replace '%s': %s\n", replacement->targetPath,
                     std::strerror(errno));
        DiscardAtomicFile(replacement);
        return kToolFailure;
    }
    return kToolSuccess;
}

// Prints one timeout line of `list`: the value the generator uses. Returns 0
// when the generator would refuse the file's value.
int ListTimeout(const char *path, const TimeoutEntry &timeout, std::FILE *out, std::FILE *err,
                int *unreadable) {
    // Room for the longest key, its colon and the terminator.
    char label[kKeyCapacity + 2];
    std::snprintf(label, sizeof label, "%s:", timeout.key);
    DbTimeouts timeouts = kDefaultDbTimeouts;
    int status;
    // The file's status comes back through status, and the outcome for this one entry comes back
    // as the result.
    TimeoutEntryRead read = ReadTimeoutEntry(timeout, path, &timeouts, &status);
    // An unreadable file stops the whole listing: *unreadable tells ListConfigFile to return at
    // once instead of trying the next key.
    if (status == CONFIG_UNREADABLE) {
        std::fprintf(err, "preluxa-ini: cannot read '%s': %s\n", path, ConfigErrorReason);
        *unreadable = 1;
        return 0;
    }
    if (status == CONFIG_MALFORMED) {
        std::fprintf(out, "%-*s (the generator cannot read line %d)\n", kListKeyWidth, label,
                     ConfigErrorLine);
        return 0;
    }
    // Like the generator, only an entry of the key's own counts; any other
    // leaves the default.
    if (read == TIMEOUT_ABSENT) {
        // The default is the member of kDefaultDbTimeouts that this entry's pointer-to-member
        // timeout.seconds selects.
        std::fprintf(out, "%-*s (default %u)\n", kListKeyWidth, label,
                     kDefaultDbTimeouts.*timeout.seconds);
        return 1;
    }
    if (read == TIMEOUT_INVALID) {
        // The refused text is shown as found, together with the accepted range, and the listing
        // counts as failed.
        std::fprintf(out, "%-*s \"%s\" (the generator refuses it: %u to %u seconds)\n",
                     kListKeyWidth, label, ConfigValue, kShortestTimeout, kLongestTimeout);
        return 0;
    }
    std::fprintf(out, "%-*s %s\n", kListKeyWidth, label, ConfigValue);
    return 1;
}

// Prints the TLS entries the generator reads, when the file has any, and
// whether it can use them. Returns 0 when it cannot.
int ListTls(const char *path, std::FILE *out, std::FILE *err) {
    DbTls tls;
    int status;
    TlsEntriesProblem problem;
    // The verdict covers all TLS entries together; problem carries the detail that
    // DescribeTlsProblem turns into text.
    TlsEntriesRead read = ReadTlsEntries(path, &tls, &status, &problem);
    if (read == TLS_ENTRIES_FILE_PROBLEM) {
        // Reported with the entries above already.
        return 0;
    }
    // The same four keys that IsTlsKey accepts: the mode first, then the three file keys.
    const char *keys[4] = {kTlsModeKey, kTlsFileKeys[0], kTlsFileKeys[1], kTlsFileKeys[2]};
    for (const char *key : keys) {
        // An entry is printed only when the lookup finds it and ConfigFoundKey is exactly this
        // key; if an entry of another key answered the lookup, nothing is printed.
        if (ReadConfigValue("", key, 0, path) != CONFIG_FOUND ||
            std::strcmp(ConfigFoundKey, key) != 0) {
            continue;
        }
        char label[kKeyCapacity + 2];
        std::snprintf(label, sizeof label, "%s:", key);
        std::fprintf(out, "%-*s \"%s\"\n", kListKeyWidth, label, ConfigValue);
    }
    // The entries found are printed before the refusal, so the message can be read against them.
    if (read != TLS_ENTRIES_READ) {
        std::fprintf(err, "preluxa-ini: the generator refuses '%s': %s\n", path,
                     DescribeTlsProblem(read, problem).c_str());
        return 0;
    }
    return 1;
}

} // namespace

// Accepts the four login keys, any timeout key and any TLS key. The message names those keys in
// full, so it has to change along with these tables.
int CheckKnownKey(const char *key, std::FILE *err) {
    for (const char *login : kLoginKeys) {
        if (IsKey(key, login)) {
            return 1;
        }
    }
    if (IsTimeoutKey(key) || IsTlsKey(key)) {
        return 1;
    }
    std::fprintf(err,
                 "preluxa-ini: unknown key '%s': the generator reads only LOGIN, PASS, NET8, "
                 "SCHEMA, CONNECT_TIMEOUT, READ_TIMEOUT, WRITE_TIMEOUT, TLS, TLS_CA, TLS_CERT "
                 "and TLS_KEY\n",
                 key);
    return 0;
}

size_t StoredLoginCapacity(const char *key) {
    // SCHEMA allows one character more than the name, for the blank stored behind it.
    return IsKey(key, "SCHEMA") ? kSchemaNameCapacity + 1 : kLoginValueCapacity;
}

int IsTimeoutValue(const char *text) {
    // seconds only receives the parsed number; just the yes/no answer is returned.
    unsigned int seconds;
    return ParseTimeoutSeconds(text, &seconds) ? 1 : 0;
}

int CheckConfigEntry(const char *key, const char *value, std::FILE *err) {
    // The checks run key first, then value, and the first failure prints and returns, so only one
    // reason is ever reported.
    size_t keyLength = std::strlen(key);
    // Example: a 41-character key fails, since kKeyCapacity is 40.
    if (keyLength == 0 || keyLength > kKeyCapacity) {
        std::fprintf(err, "preluxa-ini: invalid key '%s': 1 to %zu characters\n", key,
                     kKeyCapacity);
        return 0;
    }
    for (const char *p = key; *p != '\0'; ++p) {
        // Rejects control characters, the blank, DEL and bytes above 127: whether char is signed
        // or not, such bytes fall at or below ' ' or above '~'. ';' is refused because it
        // separates the fields of a value line.
        if (*p <= ' ' || *p > '~' || *p == ';') {
            std::fprintf(err,
                         "preluxa-ini: invalid key '%s': only printable characters, no blank, "
                         "no ;\n",
                         key);
            return 0;
        }
    }
    // A line break would split the entry into extra lines and break the pairing of heading and
    // value lines.
    if (std::strpbrk(value, "\r\n") != nullptr) {
        std::fprintf(err, "preluxa-ini: invalid value for '%s': it contains a line break\n", key);
        return 0;
    }
    size_t length = std::strlen(value);
    if (length == 0) {
        std::fprintf(err, "preluxa-ini: invalid value for '%s': it is empty\n", key);
        return 0;
    }
    // Example: PASS allows kLoginValueCapacity characters, SCHEMA kSchemaNameCapacity, and any
    // other key 96.
    size_t capacity = ValueCapacityOf(key);
    if (length > capacity) {
        std::fprintf(err,
                     "preluxa-ini: invalid value for '%s': %zu characters, at most %zu allowed\n",
                     key, length, capacity);
        return 0;
    }
    // Only timeout keys and the TLS mode key get a value check beyond length; TLS file names are
    // taken as given.
    if (IsTimeoutKey(key) && !IsTimeoutValue(value)) {
        std::fprintf(err,
                     "preluxa-ini: invalid value for '%s': '%s' is not a whole number of "
                     "seconds from %u to %u\n",
                     key, value, kShortestTimeout, kLongestTimeout);
        return 0;
    }
    DbTlsMode mode;
    if (IsKey(key, kTlsModeKey) && !ParseTlsMode(value, &mode)) {
        std::fprintf(err,
                     "preluxa-ini: invalid value for 'TLS': '%s' is none of off, required, "
                     "verify-ca, verify-identity\n",
                     value);
        return 0;
    }
    return 1;
}

int WriteConfigFile(const char *path, const char *login, const char *password, const char *host,
                    const char *schema, std::FILE *err) {
    // All four values are checked before the temporary file exists, so a bad value leaves no file
    // behind.
    const char *values[4] = {login, password, host, schema};
    for (int i = 0; i < 4; ++i) {
        if (!CheckConfigEntry(kLoginKeys[i], values[i], err)) {
            return kToolFailure;
        }
    }
    AtomicFile replacement = {};
    if (!OpenAtomicFile(&replacement, path)) {
        std::fprintf(err, "preluxa-ini: cannot create a temporary file beside '%s': %s\n", path,
                     std::strerror(errno));
        return kToolFailure;
    }
    // Numbers from 1: an entry numbered 0 would answer every lookup.
    for (int i = 0; i < 4; ++i) {
        // Entries are numbered 1 to 4 in kLoginKeys order, each with its own heading line.
        if (!WriteEntry(replacement.file, i + 1, kLoginKeys[i], values[i])) {
            std::fprintf(err, "preluxa-ini: cannot write '%s': %s\n", replacement.tempPath,
                         std::strerror(errno));
            DiscardAtomicFile(&replacement);
            return kToolFailure;
        }
    }
    // All four keys are read back before the file replaces path.
    return FinishReplacement(&replacement, kLoginKeys, values, 4, err);
}

int SetConfigEntry(const char *path, const char *key, const char *value, std::FILE *err) {
    // Order: known key, valid value, encryptable value, and only then the files; nothing is
    // created until every check passes. An unknown key is a usage error (2), a bad value a failure
    // (1).
    if (!CheckKnownKey(key, err)) {
        return kToolUsageError;
    }
    if (!CheckConfigEntry(key, value, err)) {
        return kToolFailure;
    }
    char hex[kConfigFieldCapacity + 1];
    // Encrypted once at the start, and the same hex text goes into a replaced line. An appended
    // entry is encrypted again inside WriteEntry.
    if (!EncryptStoredValue(key, value, hex, sizeof hex)) {
        std::fprintf(err, "preluxa-ini: invalid value for '%s': too long\n", key);
        return kToolFailure;
    }
    // Binary mode, so line ends are copied without translation on platforms that would translate
    // them.
    std::FILE *in = std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(err, "preluxa-ini: cannot open '%s': %s\n", path, std::strerror(errno));
        return kToolFailure;
    }
    AtomicFile replacement = {};
    if (!OpenAtomicFile(&replacement, path)) {
        std::fprintf(err, "preluxa-ini: cannot create a temporary file beside '%s': %s\n", path,
                     std::strerror(errno));
        std::fclose(in);
        return kToolFailure;
    }

    EntryCopy copy;
    // in is closed right after the copy, whatever the outcome. If the copy failed,
    // CopyReplacingEntry has already printed why, and the temporary file is discarded.
    int copied = CopyReplacingEntry(in, path, replacement.file, key, hex, &copy, err);
    std::fclose(in);
    if (!copied) {
        DiscardAtomicFile(&replacement);
        return kToolFailure;
    }

    if (!copy.replaced) {
        // A heading line without its value line would pair up with the new
        // heading line and turn the new entry into nonsense.
        if (copy.lineCount % 2 != 0) {
            std::fprintf(err,
                         "preluxa-ini: cannot change '%s': it has an odd number of lines, its "
                         "last entry is incomplete\n",
                         path);
            DiscardAtomicFile(&replacement);
            return kToolFailure;
        }
        // highestNumber + 1 would overflow int.
        if (copy.highestNumber == INT_MAX) {
            std::fprintf(err, "preluxa-ini: cannot change '%s': no entry number left\n", path);
            DiscardAtomicFile(&replacement);
            return kToolFailure;
        }
        // The last line is ended first, or the new heading would continue it.
        if (!copy.lastHadLineFeed) {
            std::fputc('\n', replacement.file);
        }
        // Example: entries numbered 1 to 4 give the new entry number 5. A file without numbered
        // value lines gets 1, since highestNumber is at least 0.
        if (!WriteEntry(replacement.file, copy.highestNumber + 1, key, value)) {
            std::fprintf(err, "preluxa-ini: cannot write '%s': %s\n", replacement.tempPath,
                         std::strerror(errno));
            DiscardAtomicFile(&replacement);
            return kToolFailure;
        }
    }
    // Only the changed key is verified: whether it was replaced or appended, it must now be what
    // the generator reads for key.
    const char *keys[1] = {key};
    const char *values[1] = {value};
    return FinishReplacement(&replacement, keys, values, 1, err);
}

int ListConfigFile(const char *path, int showPassword, std::FILE *out, std::FILE *err) {
    // ReadConfigValue cannot tell a missing file from a missing key.
    std::FILE *probe = std::fopen(path, "r");
    if (probe == nullptr) {
        std::fprintf(err, "preluxa-ini: cannot open '%s': %s\n", path, std::strerror(errno));
        return kToolFailure;
    }
    std::fclose(probe);

    // The listing has three parts: login keys, timeouts and TLS entries. Each bad entry sets
    // result to failure but the listing goes on; only an unreadable file returns at once.
    int result = kToolSuccess;
    for (const char *key : kLoginKeys) {
        char label[kKeyCapacity + 2];
        std::snprintf(label, sizeof label, "%s:", key);
        // The same lookup as in VerifyEntry: an empty section and number 0.
        int status = ReadConfigValue("", key, 0, path);
        if (status == CONFIG_UNREADABLE) {
            std::fprintf(err, "preluxa-ini: cannot read '%s': %s\n", path, ConfigErrorReason);
            return kToolFailure;
        }
        if (status == CONFIG_MALFORMED) {
            std::fprintf(out, "%-*s (the generator cannot read line %d)\n", kListKeyWidth, label,
                         ConfigErrorLine);
            result = kToolFailure;
            continue;
        }
        if (status != CONFIG_FOUND) {
            std::fprintf(out, "%-*s (not found)\n", kListKeyWidth, label);
            result = kToolFailure;
            continue;
        }
        char value[kConfigFieldCapacity + 1];
        // Copied out of the shared ConfigValue because the SCHEMA branch shortens the text in
        // place.
        CopyText(value, sizeof value, ConfigValue);
        // The length is taken before that shortening, so the capacity check below sees the full
        // stored length.
        size_t length = std::strlen(value);
        if (IsKey(key, "PASS") && !showPassword) {
            std::fprintf(out, "%-*s ***", kListKeyWidth, label);
        } else {
            std::fprintf(out, "%-*s \"%s\"", kListKeyWidth, label, value);
        }
        // The generator uses the SCHEMA value without its last character.
        size_t capacity = StoredLoginCapacity(key);
        // Example: the stored value "sales " becomes "sales" before UpperCaseInPlace and printing.
        if (IsKey(key, "SCHEMA")) {
            if (length > 0) {
                value[length - 1] = '\0';
            }
            std::fprintf(out, " (schema used: %s)", UpperCaseInPlace(value));
        }
        // Compares the stored length, blank included, which is why SCHEMA's limit is the name
        // capacity plus one.
        if (length > capacity) {
            std::fprintf(out, " (longer than the generator's %zu characters)", capacity);
            result = kToolFailure;
        }
        std::fputc('\n', out);
    }
    // Each timeout is listed even after an earlier one failed; only an unreadable file ends the
    // listing.
    for (const TimeoutEntry &timeout : kTimeoutEntries) {
        int unreadable = 0;
        if (!ListTimeout(path, timeout, out, err, &unreadable)) {
            result = kToolFailure;
        }
        if (unreadable) {
            return kToolFailure;
        }
    }
    // ListTls prints its own refusal, so only the status is collected here.
    if (!ListTls(path, out, err)) {
        result = kToolFailure;
    }
    return result;
}
