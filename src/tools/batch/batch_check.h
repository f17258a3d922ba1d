// The preflight of preluxa-batch (--check): whether the installation can
// run the job file's jobs, checked once after setting up and after every
// change, without building any file.
#pragma once

#include "tools/batch/batch_check_files.h"
#include "tools/batch/batch_jobs.h"

#include <cstdio>
#include <vector>

// First checks the files a run writes (batch_check_files.h): the jobs'
// download files and the outputs. Then reads the configuration file as the
// generator does (relative to the working directory), connects with its
// login and checks the server and the login against what the jobs need:
// - the configuration file: not readable by others (a warning: it holds the
//   password), readable, well-formed, a LOGIN, values that fit, timeouts the
//   generator accepts;
// - the connection, made the generator's way (its options and timeouts);
// - table names compared case-insensitively on the server;
// - SELECT on every table the generator reads, and no privilege beyond
//   reading on the server, the Orvadat schema or its objects;
// - every terminal of the jobs in the terminal table; an unknown one comes
//   with the nearest names there (batch_check_names.h); a row found only
//   through the column's collation, under a name of other bytes, is a
//   warning;
// - the character sets of the columns the generator reads: a line for each
//   that is not latin1, a problem for values that would refuse a badge,
//   leave an access row out or fail a terminal's runs (a secret such as a
//   PIN named by its row only).
// Nothing of the server is checked when there is no connection. Prints one line
// "preluxa-batch: check: ..." per problem to out, a line "... warning: ..."
// for what the generator runs but may not be meant (a terminal whose rows are
// all inactive), and last one closing line: "... all well" when there is no
// problem, else the number of problems and warnings. Returns 0 when all is
// well, 1 when there is any problem.
int CheckInstallation(const std::vector<BatchJob> &jobs, const RunOutputs &outputs,
                      std::FILE *out);
