// preluxa-explain: why a badge is or is not in a terminal's download files,
// and exactly what the generator writes for it, from the generator's own
// statements, lookups and writers.
#pragma once

#include <cstdio>

// Exit statuses.
constexpr int kExplainDone = 0;     // the trail is complete, whatever it says
constexpr int kExplainUsage = 2;    // wrong command line
constexpr int kExplainNotFound = 3; // the terminal or the badge is not in the database
constexpr int kExplainTrouble = 4;  // configuration, connection or a statement failed

// The command line:
//   preluxa-explain [--show-pin] [--json | --encoding=ENC] [-C DIR] TERMINAL BADGE
//                   [FUNCTION...]
// Run in the generator's working directory (-C changes to it first; the
// process stays there): reads its configuration file,
// connects with its login (one read-only snapshot) and prints the trail to
// `out`, messages to `err`. The caller sets the locale (LC_CTYPE).
int RunExplain(int argc, const char *const *argv, std::FILE *out, std::FILE *err);
