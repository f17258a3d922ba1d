// What the tools share in reading their command lines with getopt_long, and
// in wording their messages.
#pragma once

#include <getopt.h>

#include <string>
#include <string_view>
#include <vector>

// A name or value as the tools' messages show it: in single quotes.
std::string Quoted(std::string_view text);

// The arguments as getopt_long wants them: a copy of the pointers (it
// reorders them, never the texts), ending with a null pointer. Also starts
// getopt_long afresh (optind 0), also on a second run in one process, and
// keeps it from printing messages of its own (opterr 0): the tools word
// them in their style.
std::vector<char *> StartGetopt(int argc, const char *const *argv);

// The words for an option getopt_long refused (its result '?' or ':', with
// ':' first in the option string), taken from optopt and from
// argv[optind - 1], the argument getopt_long was at: "unknown option '--x'",
// "option '--csv' takes no value", "option '-j' needs a value".
std::string RefusedOption(int result, char *const *argv, const option *options);
