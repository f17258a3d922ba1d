// What the tools share in reading their command lines with getopt_long.
#pragma once

#include <getopt.h>

#include <string>

// The words for an option getopt_long refused (its result '?' or ':', with
// ':' first in the option string), taken from optopt and from
// argv[optind - 1], the argument getopt_long was at: "unknown option '--x'",
// "option '--csv' takes no value", "option '-j' needs a value".
std::string RefusedOption(int result, char *const *argv, const option *options);
