// The preflight of preluxa-batch (--check): whether the installation can
// run the job file's jobs, checked once after setting up and after every
// change, without building any file.
#pragma once

#include "tools/batch/batch_jobs.h"

#include <cstdio>
#include <vector>

// Reads the configuration file as the generator does (relative to the
// working directory), connects with its login and checks the server and the
// login against what the jobs need. Prints one line per problem to out.
// Returns 0 when all is well, 1 when there is any problem.
int CheckInstallation(const std::vector<BatchJob> &jobs, std::FILE *out);
