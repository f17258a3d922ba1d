// The generator's login entries read for the tools that check or explain a
// run (preluxa-batch --check, preluxa-explain): the same values by the same
// rules, each value the generator would refuse told in an English line.
#pragma once

#include "db/db.h"
#include "run/login.h"

#include <string>
#include <vector>

struct LoginEntries {
    char user[kLoginCapacity + 1];
    char password[kLoginCapacity + 1];
    char host[kLoginCapacity + 1];
    char schema[kSchemaValueCapacity + 1];
    DbTimeouts timeouts;
    DbTls tls;
};

// A line for a configuration file at `path` that cannot be read or is
// malformed (a status of ReadConfigValue), naming the working directory;
// empty for any other status.
std::string DescribeConfigFileProblem(int status, const char *path);

// Reads LOGIN, PASS, NET8, SCHEMA, the timeouts and the TLS entries of the
// configuration file at `path` as the generator does. Returns false when
// the file cannot be read or is malformed, with its line in *fileProblem:
// no value of it can be trusted then. Otherwise each value the generator
// would refuse adds a line to *problems, in the order they are read. An
// empty LOGIN is left to the caller.
bool ReadLoginEntries(const char *path, LoginEntries *entries, std::string *fileProblem,
                      std::vector<std::string> *problems);
