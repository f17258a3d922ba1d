/*
 * Reads the generator's login entries for the checking tools and turns each problem into an
 * English line. LOGIN, PASS, NET8 and SCHEMA are read first, then the three timeouts, then the TLS
 * entries. A status of unreadable or malformed becomes the single file line from
 * DescribeConfigFileProblem, and reading stops there. A value that is too long or invalid only
 * adds a line, and reading goes on. ConfigValue, ConfigErrorLine and ConfigErrorReason are read
 * right after each lookup, before the next lookup replaces them.
 */
#include "run/login_entries.h"

#include "common/text.h"
#include "run/config.h"
#include "shared/command_line.h"
#include "run/tls_entries.h"

#include <unistd.h>

#include <cstring>

namespace {

std::string WorkingDirectory() {
    char buffer[4096];
    // If getcwd fails, for example on a path longer than the buffer, the text "(unknown)" is used
    // and the message is still built.
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "(unknown)";
}

} // namespace

std::string DescribeConfigFileProblem(int status, const char *path) {
    if (status == CONFIG_UNREADABLE) {
        return "cannot read configuration file " + Quoted(path) + " from working directory " +
               Quoted(WorkingDirectory()) + ": " + ConfigErrorReason;
    }
    if (status == CONFIG_MALFORMED) {
        return "configuration file " + Quoted(path) + " is malformed at line " +
               std::to_string(ConfigErrorLine);
    }
    return "";
}

bool ReadLoginEntries(const char *path, LoginEntries *entries, std::string *fileProblem,
                      std::vector<std::string> *problems) {
    *entries = LoginEntries{};
    entries->timeouts = kDefaultDbTimeouts;
    char schemaValue[kSchemaValueCapacity + 1] = {};
    struct {
        const char *key;
        char *target;
        size_t capacity;
    } values[] = {{"LOGIN", entries->user, kLoginCapacity},
                  {"PASS", entries->password, kLoginCapacity},
                  {"NET8", entries->host, kLoginCapacity},
                  {"SCHEMA", schemaValue, kSchemaValueCapacity}};
    for (const auto &value : values) {
        // As in the generator, the first entry that answers the lookup
        // counts, whatever its key; none leaves the value empty.
        *fileProblem = DescribeConfigFileProblem(ReadConfigValue("", value.key, 0, path), path);
        if (!fileProblem->empty()) {
            return false;
        }
        // The size passed includes the terminator: a 51-character LOGIN fails against a capacity
        // of 50 and is reported as "51 characters, at most 50".
        if (!CopyText(value.target, value.capacity + 1, ConfigValue)) {
            problems->push_back(std::string("configuration value ") + value.key +
                                " is too long: " + std::to_string(std::strlen(ConfigValue)) +
                                " characters, at most " + std::to_string(value.capacity));
        }
    }
    SchemaNameFromValue(schemaValue, entries->schema);

    for (const TimeoutEntry &timeout : kTimeoutEntries) {
        int status;
        TimeoutEntryRead read = ReadTimeoutEntry(timeout, path, &entries->timeouts, &status);
        *fileProblem = DescribeConfigFileProblem(status, path);
        if (!fileProblem->empty()) {
            return false;
        }
        if (read == TIMEOUT_INVALID) {
            problems->push_back(std::string("configuration value ") + timeout.key + " " +
                                Quoted(ConfigValue) +
                                " is not a whole number of seconds from 1 to " +
                                std::to_string(kLongestTimeout));
        }
    }

    int status;
    TlsEntriesProblem tlsProblem;
    TlsEntriesRead tls = ReadTlsEntries(path, &entries->tls, &status, &tlsProblem);
    if (tls == TLS_ENTRIES_FILE_PROBLEM) {
        *fileProblem = DescribeConfigFileProblem(status, path);
        // A TLS file problem whose status is neither unreadable nor malformed gives an empty line,
        // so the call returns true and adds nothing to *problems.
        return fileProblem->empty();
    }
    // Every other TLS result is a problem with a value, worded by DescribeTlsProblem.
    if (tls != TLS_ENTRIES_READ) {
        problems->push_back(DescribeTlsProblem(tls, tlsProblem));
    }
    return true;
}
