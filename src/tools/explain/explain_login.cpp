#include "tools/explain/explain_login.h"

#include "common/text.h"
#include "db/db.h"
#include "lookup/text_columns.h"
#include "run/config.h"
#include "shared/command_line.h"
#include "run/login_entries.h"
#include "run/run.h"


#include <cstring>

namespace {

// The login as the generator reads it; the first value it would refuse
// ends the reading.
bool ReadLogin(LoginEntries *login, std::string *problem) {
    std::vector<std::string> problems;
    if (!ReadLoginEntries(kConfigPath, login, problem, &problems)) {
        return false;
    }
    if (!problems.empty()) {
        *problem = problems.front();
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
    LoginEntries login = {};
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
