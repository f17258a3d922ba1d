/*
 * Helps the tools drive getopt_long. StartGetopt builds a writable, null-ended argument array and
 * resets getopt's globals before the first call, and after getopt_long refuses an option,
 * RefusedOption rebuilds the message from optopt and the argument it stopped at. Quoted gives the
 * single-quoted form that names and values take in messages.
 */
#include "shared/command_line.h"

#include <cstring>

std::vector<char *> StartGetopt(int argc, const char *const *argv) {
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(const_cast<char *>(argv[i]));
    }
    args.push_back(nullptr);
    optind = 0;
    opterr = 0;
    return args;
}

std::string RefusedOption(int result, char *const *argv, const option *options) {
    const char *argument = optind > 0 ? argv[optind - 1] : "";
    std::string name;
    if (std::strncmp(argument, "--", 2) == 0 && argument[2] != '\0') {
        // A long option, unless a short one in a later cluster failed.
        std::string given = std::string(argument + 2).substr(0, std::strcspn(argument + 2, "="));
        for (const option *o = options; o->name != nullptr && name.empty(); ++o) {
            // optopt 0 marks an unknown long option; otherwise the refused one is the option whose
            // val is optopt and whose name starts with what was given, e.g. "csv" from "--csv=1".
            if (optopt == 0 ||
                (o->val == optopt && std::strncmp(o->name, given.c_str(), given.size()) == 0)) {
                name = "--" + given;
            }
        }
    }
    if (name.empty()) {
        // No long name matched: a short option, e.g. optopt 'j' gives "-j".
        name = std::string("-") + static_cast<char>(optopt);
    } else if (optopt == 0) {
        return "unknown option '" + name + "'";
    } else if (result == '?') {
        return "option '" + name + "' takes no value";
    }
    if (result == ':') {
        return "option '" + name + "' needs a value";
    }
    return "unknown option '" + name + "'";
}

std::string Quoted(std::string_view text) {
    // Appended piece by piece: "'" + std::string makes GCC 12 warn falsely
    // (-Wrestrict) at -O2 and above.
    std::string quoted = "'";
    quoted.append(text);
    quoted += '\'';
    return quoted;
}
