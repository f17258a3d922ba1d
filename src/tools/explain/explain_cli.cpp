/*
 * Runs the explain command line. ParseCommand turns the arguments into an ExplainRequest and a
 * working directory. Explain changes to that directory, connects with the generator's login, has
 * ExplainBadge build the trail and writes it. RunExplain then checks that standard output was
 * really written. The encoding is settled from --json, --encoding or the locale before TERMINAL
 * and BADGE are converted with it, and each failure ends in one of the kExplain statuses with its
 * message on `err`.
 */
#include "tools/explain/explain.h"

#include "common/records.h"
#include "db/db.h"
#include "db/unicode_text.h"
#include "shared/command_line.h"
#include "shared/windows1252.h"
#include "tools/explain/explain_login.h"
#include "tools/explain/explain_trail.h"
#include "tools/view/view.h"

#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <strings.h>
#include <unistd.h>

namespace {

// The longest terminal name the generator takes, and as long a badge number.
constexpr size_t kArgumentCapacity = sizeof TerminalRecord{}.TrmNam - 1;

// Printed after each command-line message, and before kHelp for --help.
constexpr char kUsage[] =
    "usage: preluxa-explain [--show-pin] [--json | --encoding=ENC] [-C DIR] TERMINAL BADGE\n"
    "                       [FUNCTION...]\n"
    "       preluxa-explain --help | --version\n";

constexpr char kHelp[] =
    "Explains why a badge is or is not in a terminal's download files, and shows\n"
    "the records the generator writes for it; for MGDNL18P also the display\n"
    "definitions and each slot's label and value, or why it is blank. Run it in the\n"
    "generator's working directory (or name it with -C): it reads the generator's\n"
    "configuration file ../../files/querandol.ini and connects with its login,\n"
    "reading one snapshot and changing nothing.\n"
    "\n"
    "  TERMINAL            the terminal's name, as the generator takes it\n"
    "  BADGE               the badge number (AswNum)\n"
    "  FUNCTION            MGDNL17P, MGDNL18P, MGDNL31P, MGDNL60P or IDSTAMM, or\n"
    "                      17P, 18P, 31P, 60P, IDS; default all five\n"
    "      --show-pin      show the PIN instead of ***\n"
    "      --json          the whole trail as one JSON document, always UTF-8\n"
    "  -C, --chdir=DIR     change to DIR first, the generator's working directory\n"
    "      --encoding=ENC  output in utf-8 or windows-1252; default: utf-8 when\n"
    "                      the locale's character set is UTF-8, else windows-1252;\n"
    "                      TERMINAL and BADGE are read in the same character set\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 explained; 2 wrong command line; 3 the terminal or the badge\n"
    "is not in the database; 4 the configuration file, the connection or a\n"
    "statement failed (the explanation is missing or incomplete); with --json the\n"
    "document then says \"complete\": false. A directory -C cannot change to is a\n"
    "wrong command line.\n";

// Long-only options get codes from 256 up, beyond any character getopt_long returns for a short
// option, so the switch can tell them apart.
enum {
    OPTION_SHOW_PIN = 256,
    OPTION_ENCODING,
    OPTION_JSON,
};

// The all-null entry ends the table, as getopt_long requires; -C, -h and -V share their codes with
// their long forms.
const option kOptions[] = {{"show-pin", no_argument, nullptr, OPTION_SHOW_PIN},
                           {"encoding", required_argument, nullptr, OPTION_ENCODING},
                           {"json", no_argument, nullptr, OPTION_JSON},
                           {"chdir", required_argument, nullptr, 'C'},
                           {"help", no_argument, nullptr, 'h'},
                           {"version", no_argument, nullptr, 'V'},
                           {nullptr, 0, nullptr, 0}};

int UsageError(std::FILE *err, const std::string &problem) {
    std::fprintf(err, "preluxa-explain: %s\n%s", problem.c_str(), kUsage);
    return kExplainUsage;
}

// An argument in the database's Windows-1252: typed in UTF-8 when the output
// is UTF-8 and it reads as such, otherwise taken byte for byte. A UTF-8
// argument with characters Windows-1252 lacks becomes the form the
// generator's lines give such a value ("B<U+0141>0001"), which names the
// badge the generator refused for it.
std::string DatabaseText(const char *argument, OutputEncoding encoding) {
    std::string converted;
    // Under Windows-1252 output the argument is taken to be in the database's character set
    // already, so its bytes pass unchanged.
    if (encoding != ENCODING_UTF8) {
        return argument;
    }
    if (Utf8ToWindows1252(argument, &converted)) {
        return converted;
    }
    // Conversion failed, so this finds the character that stopped it. A character Windows-1252
    // lacks gives its shown form, while malformed UTF-8, or no reported character, falls back to
    // the raw bytes.
    std::string copy = argument;
    DbUnmappedChar unmapped;
    ConvertUtf8FieldToLatin1(copy.data(), copy.size(), &unmapped);
    if (unmapped.code != 0 && unmapped.code != kMalformedUtf8) {
        return ShownText(unmapped);
    }
    return argument;
}

// Reads the command line into `request`. Returns -1 to go on, or the exit
// status after help, version or a message.
int ParseCommand(int argc, const char *const *argv, ExplainRequest *request, std::string *directory,
                 std::FILE *out, std::FILE *err) {
    std::vector<char *> args = StartGetopt(argc, argv);
    bool encodingGiven = false;
    int option;
    // getopt_long needs a writable argv. The leading ':' makes it return ':' for a missing
    // argument and print nothing itself, so every refusal, whether a missing argument or an
    // unknown option, goes through RefusedOption in the default branch.
    while ((option = getopt_long(argc, args.data(), ":hVC:", kOptions, nullptr)) != -1) {
        switch (option) {
        case OPTION_SHOW_PIN:
            request->showPin = true;
            break;
        case OPTION_ENCODING:
            if (!ParseOutputEncoding(optarg, &request->encoding)) {
                return UsageError(err, std::string("unknown encoding '") + optarg +
                                           "': utf-8 or windows-1252");
            }
            encodingGiven = true;
            break;
        case OPTION_JSON:
            request->json = true;
            break;
        case 'C':
            // An empty -C would otherwise look like no directory at all, since Explain changes
            // directory only for a non-empty name.
            if (*optarg == '\0') {
                return UsageError(err, "the directory name is empty");
            }
            *directory = optarg;
            break;
        case 'h':
            std::fprintf(out, "%s\n%s", kUsage, kHelp);
            return kExplainDone;
        case 'V':
            std::fprintf(out, "preluxa-explain %s\n", PRELUXA_VERSION);
            return kExplainDone;
        default:
            return UsageError(err, RefusedOption(option, args.data(), kOptions));
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (request->json && encodingGiven) {
        return UsageError(err, "options '--json' and '--encoding' do not go together: JSON is "
                               "always UTF-8");
    }
    // The encoding must be final here, because the arguments below are converted with it.
    if (request->json) {
        request->encoding = ENCODING_UTF8;
    } else if (!encodingGiven) {
        request->encoding = LocaleEncoding();
    }
    // optind now points past the options: the first two operands are TERMINAL and BADGE, and any
    // further ones are functions.
    int count = argc - optind;
    if (count < 2) {
        return UsageError(err, count == 0 ? "no terminal and badge given" : "no badge given");
    }
    const char *terminal = args[optind];
    const char *badge = args[optind + 1];
    for (const char *argument : {terminal, badge}) {
        // The limit counts the argument's bytes as typed, before conversion, so a UTF-8 argument
        // with two-byte characters reaches it sooner.
        if (std::strlen(argument) > kArgumentCapacity) {
            return UsageError(err,
                              std::string(argument == terminal ? "terminal name" : "badge number") +
                                  " too long: " + std::to_string(std::strlen(argument)) +
                                  " characters, at most " + std::to_string(kArgumentCapacity));
        }
    }
    if (badge[0] == '\0') {
        return UsageError(err, "empty badge number");
    }
    request->terminal = DatabaseText(terminal, request->encoding);
    request->badge = DatabaseText(badge, request->encoding);
    for (int i = optind + 2; i < argc; ++i) {
        const FileType *type = TypeFromArgument(args[i]);
        if (type == nullptr) {
            return UsageError(err, std::string("unknown function '") + args[i] +
                                       "': MGDNL17P, MGDNL18P, MGDNL31P, MGDNL60P or IDSTAMM");
        }
        // Compared by type->name, so two arguments naming the same type are kept once, in the
        // order first given.
        bool known = false;
        for (const std::string &function : request->functions) {
            known = known || function == type->name;
        }
        if (!known) {
            request->functions.push_back(type->name);
        }
    }
    // With no FUNCTION operands, every type in FileTypes() is explained, in that list's order.
    if (request->functions.empty()) {
        for (const FileType &type : FileTypes()) {
            request->functions.push_back(type.name);
        }
    }
    return -1;
}

int Explain(int argc, const char *const *argv, std::FILE *out, std::FILE *err) {
    ExplainRequest request;
    std::string directory;
    // -1 means go on; 0 after --help or --version, or 2 for a command-line error, ends the run
    // before any directory change or connection.
    int status = ParseCommand(argc, argv, &request, &directory, out, err);
    if (status >= 0) {
        return status;
    }
    // First, as preluxa-batch -C: the configuration file is found from there.
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
        std::fprintf(err, "preluxa-explain: cannot change to '%s': %s\n", directory.c_str(),
                     std::strerror(errno));
        // A directory that cannot be entered counts as a command-line error, status 2, as the help
        // text says.
        return kExplainUsage;
    }
    std::string problem;
    if (!ConnectWithGeneratorLogin(&problem)) {
        std::fprintf(err, "preluxa-explain: %s\n", Encode(problem, request.encoding).c_str());
        return kExplainTrouble;
    }
    std::string trail;
    // ExplainBadge leaves in the trail what it got so far, so a partial trail is written too, with
    // the reason in problem.
    ExplainOutcome outcome = ExplainBadge(request, &trail, &problem);
    DbDisconnect();
    std::fwrite(trail.data(), 1, trail.size(), out);
    if (outcome == EXPLAINED) {
        return kExplainDone;
    }
    // Flushing the trail before the message means that, when both streams go to one terminal or
    // file, the trail comes first.
    std::fflush(out);
    std::fprintf(err, "preluxa-explain: %s\n", Encode(problem, request.encoding).c_str());
    // Any outcome other than EXPLAINED or NOT_FOUND is trouble, status 4.
    return outcome == NOT_FOUND ? kExplainNotFound : kExplainTrouble;
}

} // namespace

int RunExplain(int argc, const char *const *argv, std::FILE *out, std::FILE *err) {
    int status = Explain(argc, argv, out, err);
    // A failed flush, or an error flag left by any earlier buffered write, replaces the status
    // with 4, even after --help or --version.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "preluxa-explain: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return kExplainTrouble;
    }
    return status;
}
