#include "tools/explain/explain_login.h"

#include "common/text.h"
#include "db/db.h"
#include "lookup/text_columns.h"
#include "run/config.h"
#include "run/login.h"
#include "run/run.h"
#include "run/tls_entries.h"

#include <unistd.h>

#include <cstring>

namespace {

std::string Quoted(const std::string &text) {
    std::string quoted = "'";
    quoted += text;
    quoted += '\'';
    return quoted;
}

std::string WorkingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "(unknown)";
}

// Describes a configuration file that cannot be read or is malformed.
// Returns true when `status` is neither.
bool ConfigFileUsable(int status, std::string *problem) {
    if (status == CONFIG_UNREADABLE) {
        *problem = "cannot read configuration file " + Quoted(kConfigPath) +
                   " from working directory " + Quoted(WorkingDirectory()) + ": " +
                   ConfigErrorReason;
        return false;
    }
    if (status == CONFIG_MALFORMED) {
        *problem = "configuration file " + Quoted(kConfigPath) + " is malformed at line " +
                   std::to_string(ConfigErrorLine);
        return false;
    }
    return true;
}

struct Login {
    char user[kLoginCapacity + 1];
    char password[kLoginCapacity + 1];
    char host[kLoginCapacity + 1];
    char schema[kSchemaValueCapacity + 1];
    DbTimeouts timeouts;
    DbTls tls;
};

bool ReadLogin(Login *login, std::string *problem) {
    char schemaValue[kSchemaValueCapacity + 1] = {};
    struct {
        const char *key;
        char *target;
        size_t capacity;
    } values[] = {{"LOGIN", login->user, kLoginCapacity},
                  {"PASS", login->password, kLoginCapacity},
                  {"NET8", login->host, kLoginCapacity},
                  {"SCHEMA", schemaValue, kSchemaValueCapacity}};
    for (const auto &value : values) {
        // As in the generator, the first entry that answers the lookup
        // counts; none leaves the value empty.
        if (!ConfigFileUsable(ReadConfigValue("", value.key, 0, kConfigPath), problem)) {
            return false;
        }
        if (!CopyText(value.target, value.capacity + 1, ConfigValue)) {
            *problem = std::string("configuration value ") + value.key +
                       " is too long: " + std::to_string(std::strlen(ConfigValue)) +
                       " characters, at most " + std::to_string(value.capacity);
            return false;
        }
    }
    SchemaNameFromValue(schemaValue, login->schema);

    login->timeouts = kDefaultDbTimeouts;
    for (const TimeoutEntry &timeout : kTimeoutEntries) {
        int status;
        TimeoutEntryRead read = ReadTimeoutEntry(timeout, kConfigPath, &login->timeouts, &status);
        if (!ConfigFileUsable(status, problem)) {
            return false;
        }
        if (read == TIMEOUT_INVALID) {
            *problem = std::string("configuration value ") + timeout.key + " " +
                       Quoted(ConfigValue) + " is not a whole number of seconds from 1 to " +
                       std::to_string(kLongestTimeout);
            return false;
        }
    }
    int status;
    TlsEntriesProblem tlsProblem;
    TlsEntriesRead tls = ReadTlsEntries(kConfigPath, &login->tls, &status, &tlsProblem);
    if (tls == TLS_ENTRIES_FILE_PROBLEM) {
        return ConfigFileUsable(status, problem);
    }
    if (tls != TLS_ENTRIES_READ) {
        *problem = DescribeTlsProblem(tls, tlsProblem);
        return false;
    }
    // Without a login the client library would connect as the operating
    // system user.
    if (login->user[0] == '\0') {
        *problem = "configuration file " + Quoted(kConfigPath) + " has no LOGIN or an empty one";
        return false;
    }
    return true;
}

} // namespace

bool ConnectWithGeneratorLogin(std::string *problem) {
    Login login = {};
    bool read = ReadLogin(&login, problem);
    if (read) {
        DbSetTimeouts(login.timeouts);
        DbSetTls(login.tls);
        int status = DbConnect(login.user, login.password, login.host, login.schema);
        if (status == 0) {
            // Texts as the generator reads them, so explained values are the written ones.
            status = PrepareTextReading();
        }
        if (status != 0) {
            *problem = "cannot connect as " + Quoted(login.user) + " to " + Quoted(login.host) +
                       " schema " + Quoted(login.schema) + ": " + DbErrorText() + " (" +
                       std::to_string(status) + ")";
            read = false;
        }
    }
    return read;
}
