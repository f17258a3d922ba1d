/*
 * Reads and checks the optional TLS entries of the configuration file, and words their problems.
 * ReadTlsEntries reads TLS first, then TLS_CA, TLS_CERT and TLS_KEY in that order through
 * ReadOwnEntry, and stops at the first file problem or bad entry. Each file named is opened once
 * here to check it, so a wrong path is found before any connection. The kModeNames table serves
 * both ParseTlsMode and TlsModeName, so a mode's spelling is defined in one place.
 * DescribeTlsProblem turns the result, and the TlsEntriesProblem filled along the way, into one
 * message line.
 */
#include "run/tls_entries.h"

#include "common/text.h"
#include "run/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct ModeName {
    DbTlsMode mode;
    const char *name;
};
// DB_TLS_UNSET has no row, so no text parses to it and TlsModeName falls back to "unset" for it.
constexpr ModeName kModeNames[] = {{DB_TLS_OFF, "off"},
                                   {DB_TLS_REQUIRED, "required"},
                                   {DB_TLS_VERIFY_CA, "verify-ca"},
                                   {DB_TLS_VERIFY_IDENTITY, "verify-identity"}};

// Reads the entry of `key` itself into `target`. Returns true when there is
// one; *configStatus tells of a file that cannot be read.
bool ReadOwnEntry(const char *path, const char *key, char *target, size_t capacity,
                  int *configStatus) {
    target[0] = '\0';
    *configStatus = ReadConfigValue("", key, 0, path);
    // A lookup can be answered by another entry, so only an entry whose found key equals `key`
    // counts; without one, target stays empty.
    if (*configStatus != CONFIG_FOUND || std::strcmp(ConfigFoundKey, key) != 0) {
        return false;
    }
    // Values are at most kConfigFieldCapacity characters, as the targets.
    CopyText(target, capacity, ConfigValue);
    return true;
}

bool FileProblem(int configStatus) {
    return configStatus == CONFIG_UNREADABLE || configStatus == CONFIG_MALFORMED;
}

// Null when `path` is a regular file that can be opened for reading, else
// why not. Opened without waiting, so a FIFO never blocks.
const char *UnreadableReason(const char *path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat status;
    const char *reason = nullptr;
    // fstat on the open descriptor looks at the very file that was opened, not at the path again.
    if (fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
    }
    close(fd);
    return reason;
}

} // namespace

bool ParseTlsMode(const char *text, DbTlsMode *mode) {
    for (const ModeName &entry : kModeNames) {
        if (std::strcmp(text, entry.name) == 0) {
            *mode = entry.mode;
            return true;
        }
    }
    return false;
}

const char *TlsModeName(DbTlsMode mode) {
    for (const ModeName &entry : kModeNames) {
        if (entry.mode == mode) {
            return entry.name;
        }
    }
    // Reached for any mode without a row, such as DB_TLS_UNSET.
    return "unset";
}

TlsEntriesRead ReadTlsEntries(const char *path, DbTls *tls, int *configStatus,
                              TlsEntriesProblem *problem) {
    *tls = DbTls{};
    *problem = TlsEntriesProblem{kTlsModeKey, "", ""};
    char mode[kConfigFieldCapacity + 1];
    bool modeGiven = ReadOwnEntry(path, kTlsModeKey, mode, sizeof mode, configStatus);
    // Checked before modeGiven, so an unreadable file is not taken for a file without a TLS entry.
    if (FileProblem(*configStatus)) {
        return TLS_ENTRIES_FILE_PROBLEM;
    }
    // Without a TLS entry the mode stays as DbTls{} set it.
    if (modeGiven && !ParseTlsMode(mode, &tls->mode)) {
        problem->value = mode;
        return TLS_MODE_INVALID;
    }
    // Pointers into *tls, so ReadOwnEntry fills the struct directly; the capacity adds one for the
    // terminator.
    char *files[3] = {tls->caFile, tls->certFile, tls->keyFile};
    for (int i = 0; i < 3; ++i) {
        bool given =
            ReadOwnEntry(path, kTlsFileKeys[i], files[i], kTlsPathCapacity + 1, configStatus);
        if (FileProblem(*configStatus)) {
            return TLS_ENTRIES_FILE_PROBLEM;
        }
        // Set before the checks, so either failure below reports this entry; when it passes, the
        // next entry overwrites them.
        problem->key = kTlsFileKeys[i];
        problem->value = files[i];
        // Files without a mode that uses them would be taken for protection
        // that is not there.
        if (given && (tls->mode == DB_TLS_UNSET || tls->mode == DB_TLS_OFF)) {
            return TLS_FILE_WITHOUT_MODE;
        }
        // The reason is stored only when the entry is given; UnreadableReason gives null for a
        // usable file.
        if (given && (problem->reason = UnreadableReason(files[i])) != nullptr) {
            return TLS_FILE_UNREADABLE;
        }
    }
    // The loop can leave reason null, so it is reset to keep later messages from using a null
    // text.
    problem->reason = "";
    // Example: TLS=verify-ca without TLS_CA gives TLS_CA_MISSING with key TLS_CA and value
    // "verify-ca".
    if ((tls->mode == DB_TLS_VERIFY_CA || tls->mode == DB_TLS_VERIFY_IDENTITY) &&
        tls->caFile[0] == '\0') {
        problem->key = kTlsFileKeys[0];
        problem->value = TlsModeName(tls->mode);
        return TLS_CA_MISSING;
    }
    // True when exactly one of the two is set. Example: TLS_CERT=/c.pem without TLS_KEY gives key
    // TLS_CERT and value "/c.pem".
    if ((tls->certFile[0] == '\0') != (tls->keyFile[0] == '\0')) {
        problem->key = tls->certFile[0] != '\0' ? kTlsFileKeys[1] : kTlsFileKeys[2];
        problem->value = tls->certFile[0] != '\0' ? tls->certFile : tls->keyFile;
        return TLS_CERT_WITHOUT_KEY;
    }
    return TLS_ENTRIES_READ;
}

std::string DescribeTlsProblem(TlsEntriesRead read, const TlsEntriesProblem &problem) {
    const std::string key = problem.key;
    const std::string quoted = "'" + problem.value + "'";
    switch (read) {
    case TLS_MODE_INVALID:
        return "configuration value TLS " + quoted +
               " is none of off, required, verify-ca, verify-identity";
    case TLS_FILE_WITHOUT_MODE:
        return "configuration value " + key + " is set, but TLS is not required: set TLS to " +
               "required, verify-ca or verify-identity, or remove " + key;
    case TLS_CA_MISSING:
        return "configuration value TLS_CA is missing: TLS=" + problem.value +
               " checks the server's certificate against it";
    case TLS_CERT_WITHOUT_KEY:
        return "configuration value " + key + " " + quoted + " is set without " +
               (key == kTlsFileKeys[1] ? kTlsFileKeys[2] : kTlsFileKeys[1]) +
               ": a client certificate needs both";
    case TLS_FILE_UNREADABLE:
        return "cannot read the file " + quoted + " of configuration value " + key + ": " +
               problem.reason;
    case TLS_ENTRIES_READ:
    // No message for these: success needs none, and a file problem is reported by the caller as
    // for any key.
    case TLS_ENTRIES_FILE_PROBLEM:
        break;
    }
    return "";
}
