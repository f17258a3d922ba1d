// The command line of preluxa-ini: options, argument checks, values from
// standard input, help text.
#include "tools/ini/config_tool.h"

#include "run/config.h"
#include "run/password.h"
#include "shared/command_line.h"
#include "tools/ini/config_input.h"

#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

// One line read from standard input.
constexpr size_t kInputLineCapacity = 256;

// Printed after every usage error and ahead of the help text. Its command shapes must match
// kShapes in RunCommand.
constexpr char kUsage[] = "usage: preluxa-ini write FILE LOGIN PASSWORD HOST SCHEMA\n"
                          "       preluxa-ini set FILE KEY VALUE\n"
                          "       preluxa-ini list FILE [--show-password]\n"
                          "       preluxa-ini get FILE KEY [--show-password]\n"
                          "       preluxa-ini encrypt VALUE\n"
                          "       preluxa-ini --help | --version\n";

// Printed for -h, --help and the bare command help. Its key list, value limits and exit statuses
// restate the checks and constants used in config_tool.cpp, so the two have to change together.
constexpr char kHelp[] =
    "Maintains the configuration file from which preluxa reads its database\n"
    "login: FILE is ../../files/querandol.ini seen from preluxa's working directory.\n"
    "\n"
    "Commands:\n"
    "  write    create or replace FILE with the entries LOGIN, PASS, NET8 and SCHEMA\n"
    "  set      replace the value of the first entry with KEY, or append an entry;\n"
    "           all other lines of FILE stay as they are. KEY is one that preluxa\n"
    "           reads: LOGIN, PASS, NET8, SCHEMA, or CONNECT_TIMEOUT, READ_TIMEOUT,\n"
    "           WRITE_TIMEOUT in whole seconds from 1 to 86400, TLS (off, required,\n"
    "           verify-ca, verify-identity), TLS_CA, TLS_CERT, TLS_KEY (files); any\n"
    "           other KEY is refused with exit status 2\n"
    "  list     show the values preluxa reads from FILE, the timeouts with\n"
    "           \"(default N)\" when FILE has none, and the TLS entries it has; the\n"
    "           password is shown as ***\n"
    "  get      print the one value preluxa reads for KEY from FILE, decrypted, for\n"
    "           scripts; for SCHEMA the schema name without the blank stored\n"
    "           behind it. PASS is printed only with --show-password\n"
    "  encrypt  print the obfuscated form of VALUE\n"
    "\n"
    "Options:\n"
    "      --show-password  with list and get: show the password\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "  --                   end of the options: a value starting with - may follow\n"
    "\n"
    "A value given as - is read as one line from standard input, so that it does\n"
    "not appear in the process list; from a terminal the tool asks for it and does\n"
    "not echo a password (PASSWORD, the VALUE of set PASS, the VALUE of encrypt).\n"
    "LOGIN, PASSWORD and HOST take at most 50 characters, the SCHEMA name at most\n"
    "20; values must not be empty nor contain line breaks. The generator drops the\n"
    "last character of the stored SCHEMA value, so write and set store the schema\n"
    "name followed by one blank (encrypt does not: add it yourself for SCHEMA).\n"
    "\n"
    "The values are obfuscated, not encrypted: the key is part of the programs,\n"
    "so anyone who can read FILE can read the password. What protects it is the\n"
    "file's mode and owner: write and set replace FILE by a new file of mode 0600\n"
    "owned by the user that runs preluxa-ini. The user that runs preluxa must be\n"
    "able to read it: run preluxa-ini as that user, or chown FILE to it afterwards.\n"
    "\n"
    "Exit status: 0 done; 1 failed (list: an entry missing, or a value preluxa\n"
    "refuses; get: FILE cannot be read, or preluxa refuses the value, which is\n"
    "printed all the same); 2 wrong command line, a KEY that preluxa does not\n"
    "read, or get PASS without --show-password; 3 get: FILE has no entry for KEY\n"
    "(for a timeout: none of its own, so preluxa uses the default).\n";

// Long options without a short form.
constexpr int kShowPasswordOption = 256;

// Ends with a null entry, as getopt_long requires. show-password returns kShowPasswordOption, 256,
// which lies above any character, so it cannot clash with a short option.
const option kOptions[] = {{"show-password", no_argument, nullptr, kShowPasswordOption},
                           {"help", no_argument, nullptr, 'h'},
                           {"version", no_argument, nullptr, 'V'},
                           {nullptr, 0, nullptr, 0}};

int IsWord(const char *argument, const char *word) {
    return std::strcmp(argument, word) == 0;
}

// Returns 2, so callers can pass the result straight out as the exit status.
int UsageError(std::FILE *err, const char *problem) {
    std::fprintf(err, "preluxa-ini: %s\n%s", problem, kUsage);
    return kToolUsageError;
}

// The argument itself, or for "-" the next line of standard input; null
// after a message when that cannot be read.
const char *ValueArgument(const char *argument, std::FILE *in, const char *name, bool hidden,
                          char *buffer, size_t capacity, std::FILE *err) {
    // Only the exact argument "-" reads from input; "-x" or "--" as a value (after the options
    // end) is taken literally.
    if (!IsWord(argument, "-")) {
        return argument;
    }
    // The returned pointer points into buffer, so buffer must outlive its use. Callers pass local
    // arrays of kInputLineCapacity bytes, and hidden selects reading without echo.
    return ReadInputValue(in, name, hidden, buffer, capacity, err) ? buffer : nullptr;
}

int EncryptCommand(const char *value, std::FILE *out, std::FILE *err) {
    // Checked under the placeholder key VALUE, which gets kOtherValueCapacity and the empty and
    // line-break checks. No schema blank is ever added here.
    if (!CheckConfigEntry("VALUE", value, err)) {
        return kToolFailure;
    }
    char hex[kConfigFieldCapacity + 1];
    // Encrypted exactly as given: unlike write and set there is no stored form, so a SCHEMA value
    // needs its blank added by the user.
    if (EncryptPassword(value, hex, sizeof hex, kConfigKey) < 0) {
        std::fputs("preluxa-ini: invalid value for 'VALUE': too long\n", err);
        return kToolFailure;
    }
    std::fprintf(out, "%s\n", hex);
    return kToolSuccess;
}

// The operands after the options: COMMAND and its arguments.
int RunCommand(int count, char *const *words, bool showPassword, std::FILE *in, std::FILE *out,
               std::FILE *err) {
    // count includes the command word, so 0 means no operands at all.
    if (count < 1) {
        return UsageError(err, "no command given");
    }
    const char *command = words[0];
    struct Shape {
        const char *command;
        int operands; // the command and its arguments
    };
    // operands counts the command and FILE too: set FILE KEY VALUE is 4, encrypt VALUE is 2.
    static const Shape kShapes[] = {
        {"write", 6}, {"set", 4}, {"list", 2}, {"get", 3}, {"encrypt", 2}};
    const Shape *shape = nullptr;
    // The loop does not stop at a match; the names are distinct, so at most one can match.
    for (const Shape &candidate : kShapes) {
        if (IsWord(command, candidate.command)) {
            shape = &candidate;
        }
    }
    if (shape == nullptr) {
        std::string problem = std::string("unknown command '") + command + "'";
        return UsageError(err, problem.c_str());
    }
    // The count is checked before any value is read from input, so a wrong command line never
    // prompts.
    if (count != shape->operands) {
        std::string problem = std::string("wrong number of arguments for '") + command + "'";
        return UsageError(err, problem.c_str());
    }
    // --show-password is parsed before the command is known, so it is refused here for write, set
    // and encrypt.
    if (showPassword && !IsWord(command, "list") && !IsWord(command, "get")) {
        return UsageError(err, "option '--show-password' goes only with list and get");
    }

    if (IsWord(command, "write")) {
        static const char *const kNames[4] = {"LOGIN", "PASSWORD", "HOST", "SCHEMA"};
        // One buffer per value, since several may come from input and all must stay alive until
        // WriteConfigFile.
        char input[4][kInputLineCapacity];
        const char *values[4];
        for (int i = 0; i < 4; ++i) {
            // Only the password (index 1) is read hidden. Values are read in argument order, so
            // with several "-" arguments the input lines are taken in that order.
            values[i] =
                ValueArgument(words[2 + i], in, kNames[i], i == 1, input[i], sizeof input[i], err);
            if (values[i] == nullptr) {
                return kToolFailure;
            }
        }
        return WriteConfigFile(words[1], values[0], values[1], values[2], values[3], err);
    }
    if (IsWord(command, "set")) {
        // Refused before a value is asked for.
        if (!CheckKnownKey(words[2], err)) {
            return kToolUsageError;
        }
        char input[kInputLineCapacity];
        // Read hidden only for PASS; the prompt names the key.
        const char *value = ValueArgument(words[3], in, words[2], IsWord(words[2], "PASS"), input,
                                          sizeof input, err);
        if (value == nullptr) {
            return kToolFailure;
        }
        return SetConfigEntry(words[1], words[2], value, err);
    }
    if (IsWord(command, "list")) {
        return ListConfigFile(words[1], showPassword ? 1 : 0, out, err);
    }
    if (IsWord(command, "get")) {
        return GetConfigEntry(words[1], words[2], showPassword ? 1 : 0, out, err);
    }
    // Only encrypt can reach this point, since kShapes admits five commands and the other four
    // return above.
    char input[kInputLineCapacity];
    const char *value = ValueArgument(words[1], in, "VALUE", true, input, sizeof input, err);
    if (value == nullptr) {
        return kToolFailure;
    }
    return EncryptCommand(value, out, err);
}

int Run(int argc, const char *const *argv, std::FILE *in, std::FILE *out, std::FILE *err) {
    // getopt_long gets the mutable argument vector from StartGetopt; optind, getopt's shared
    // index, is read after the loop.
    std::vector<char *> args = StartGetopt(argc, argv);
    bool showPassword = false;
    int option;
    // The leading ':' makes getopt_long return ':' for a missing argument instead of printing its
    // own message. Every unexpected return goes through RefusedOption to build the usage message.
    while ((option = getopt_long(argc, args.data(), ":hV", kOptions, nullptr)) != -1) {
        switch (option) {
        case kShowPasswordOption:
            showPassword = true;
            break;
        case 'h':
            // Help goes to out and succeeds at once; options after it are not examined.
            std::fprintf(out, "%s\n%s", kUsage, kHelp);
            return kToolSuccess;
        case 'V':
            std::fprintf(out, "preluxa-ini %s\n", PRELUXA_VERSION);
            return kToolSuccess;
        default:
            return UsageError(err, RefusedOption(option, args.data(), kOptions).c_str());
        }
    }
    // count is the number of operands left after the options, command word included.
    int count = argc - optind;
    // "help" as a command, as before the options existed.
    if (count == 1 && IsWord(args[static_cast<size_t>(optind)], "help")) {
        std::fprintf(out, "%s\n%s", kUsage, kHelp);
        return kToolSuccess;
    }
    return RunCommand(count, args.data() + optind, showPassword, in, out, err);
}

} // namespace

int RunConfigTool(int argc, const char *const *argv, std::FILE *in, std::FILE *out,
                  std::FILE *err) {
    int status = Run(argc, argv, in, out, err);
    // Flushing here means a failed write to standard output turns any status into 1, even after a
    // successful command; messages already went to err.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "preluxa-ini: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return kToolFailure;
    }
    return status;
}
