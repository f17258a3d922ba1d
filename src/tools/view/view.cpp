/*
 * Implements the preluxa-view command line. RunViewer calls View, which parses the arguments into
 * a ViewCommand and resolves the file type from TYPE, then the file name, then the content. View
 * then does one of three things: hands both files to the diff code, prints the problems CheckFile
 * finds, or prints the decoded records. Warnings about a misleading name or a file that is not
 * whole go to err after the output is flushed, and they raise the status to 1. RunViewer flushes
 * the output last and turns a write failure into status 2.
 */
#include "tools/view/view.h"

#include "shared/command_line.h"
#include "tools/view/view_diff.h"

#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <strings.h>

namespace {

// Returned when --check finds problems or a file that was shown or checked draws a warning. For
// --diff, the value 1 comes from PrintContentDiff itself.
constexpr int kExitProblems = 1;
// Returned for a wrong command line, an unknown or undetectable type, or an unreadable file. It is
// the same value the diff code returns for a file it refuses.
constexpr int kExitUsage = 2;

// Printed before kDiffUsage in every usage error. The help text puts kHelp between the two.
constexpr char kUsage[] =
    "usage: preluxa-view [--csv | --json] [--check] [--show-pin] [--encoding=ENC] FILE [TYPE]\n"
    "       preluxa-view --help | --version\n";

// Shown after kUsage when the command line is wrong, and in the help text.
constexpr char kDiffUsage[] =
    "       preluxa-view --diff [--csv | --json] [--show-pin] [--encoding=ENC] OLD NEW [TYPE]\n";

// The exit statuses and option conflicts described here must match the checks in ParseCommand and
// the returns in View.
constexpr char kHelp[] =
    "Shows a download file as a table, one named column per field; values stand\n"
    "between | so that blanks stay visible. MGDNL18P display slots are shown\n"
    "whole, label and value together, as the terminal shows them.\n"
    "\n"
    "  TYPE                MGDNL17P, MGDNL18P, MGDNL31P, MGDNL60P or IDSTAMM, or\n"
    "                      17P, 18P, 31P, 60P, IDS; without it the type is taken\n"
    "                      from the file name (a suffix .17P, .18P, .31P, .60P or\n"
    "                      .ids, or a full type name: T1.MGDNL31P), else from the\n"
    "                      content\n"
    "      --csv           comma-separated values with a header line\n"
    "      --json          JSON, always UTF-8\n"
    "      --check         validate the file: one line per problem and exit\n"
    "                      status 1; with --json one JSON object that lists them\n"
    "      --show-pin      show AswPin, the badge's PIN, instead of ****\n"
    "      --encoding=ENC  table, CSV and check lines in utf-8 or in the file's\n"
    "                      own windows-1252; default: utf-8 when the locale's\n"
    "                      character set is UTF-8, else windows-1252\n"
    "      --diff          compare two files of one type badge by badge (OLD NEW\n"
    "                      [TYPE]): a summary line, then every badge added,\n"
    "                      removed or changed, field by field, with the booking\n"
    "                      classes it gained or lost; record order does not count\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "--csv and --json, --check and --csv, --check and --show-pin, --diff and\n"
    "--check, and --json with windows-1252 do not go together.\n"
    "\n"
    "A file that is no whole number of records (or does not read whole otherwise,\n"
    "as --check tells), or whose name tells another type than it is read as, is\n"
    "still shown or checked, with a line on standard error for each.\n"
    "\n"
    "Exit status: 0 shown, or checked without problems, or no difference; 1 --check\n"
    "found problems, --diff found differences, or a file shown or checked is not\n"
    "whole or its name tells another type; 2 wrong command line, unknown type, a\n"
    "file that cannot be read, or with --diff one that does not read whole.\n";

// The codes start at 256 so that no long option can be confused with a one-character option value
// such as 'h' or 'V'.
enum {
    OPTION_CSV = 256,
    OPTION_JSON,
    OPTION_CHECK,
    OPTION_ENCODING,
    OPTION_DIFF,
    OPTION_SHOW_PIN,
};

// getopt_long needs the all-null last entry to find the end of the table. Only help and version
// have short forms.
const option kOptions[] = {{"csv", no_argument, nullptr, OPTION_CSV},
                           {"json", no_argument, nullptr, OPTION_JSON},
                           {"check", no_argument, nullptr, OPTION_CHECK},
                           {"encoding", required_argument, nullptr, OPTION_ENCODING},
                           {"diff", no_argument, nullptr, OPTION_DIFF},
                           {"show-pin", no_argument, nullptr, OPTION_SHOW_PIN},
                           {"help", no_argument, nullptr, 'h'},
                           {"version", no_argument, nullptr, 'V'},
                           {nullptr, 0, nullptr, 0}};

struct ViewCommand {
    bool csv = false;
    bool json = false;
    bool check = false;
    bool diff = false;
    bool showPin = false;
    bool encodingGiven = false;
    // Only a default. When --encoding is not given, ParseCommand replaces it with
    // LocaleEncoding().
    OutputEncoding encoding = ENCODING_WINDOWS_1252;
    const char *path = nullptr;
    const char *newPath = nullptr; // with --diff
    // Null when no TYPE operand follows the file or files.
    const char *typeName = nullptr;
};

// Always returns kExitUsage, so every caller can pass the result straight back as the exit status.
int UsageError(std::FILE *err, const std::string &problem) {
    std::fprintf(err, "preluxa-view: %s\n%s%s", problem.c_str(), kUsage, kDiffUsage);
    return kExitUsage;
}

// Reads the command line into `command`. Returns -1 to go on, or the exit
// status after help, version or a message.
int ParseCommand(int argc, const char *const *argv, ViewCommand *command, std::FILE *out,
                 std::FILE *err) {
    // The same array is handed to getopt_long and indexed with optind afterwards, so the operands
    // are read from what getopt_long left behind.
    std::vector<char *> args = StartGetopt(argc, argv);
    int option;
    // The leading ':' makes getopt_long return ':' for a missing option argument instead of
    // printing its own message. That case, '?' and any other value reach the default branch.
    while ((option = getopt_long(argc, args.data(), ":hV", kOptions, nullptr)) != -1) {
        switch (option) {
        case OPTION_CSV:
            command->csv = true;
            break;
        case OPTION_JSON:
            command->json = true;
            break;
        case OPTION_CHECK:
            command->check = true;
            break;
        case OPTION_DIFF:
            command->diff = true;
            break;
        case OPTION_SHOW_PIN:
            command->showPin = true;
            break;
        case OPTION_ENCODING:
            if (!ParseOutputEncoding(optarg, &command->encoding)) {
                return UsageError(err, std::string("unknown encoding '") + optarg +
                                           "': utf-8 or windows-1252");
            }
            command->encodingGiven = true;
            break;
        case 'h':
            std::fprintf(out, "%s\n%s\nComparing two files:\n%s", kUsage, kHelp, kDiffUsage);
            return 0;
        case 'V':
            std::fprintf(out, "preluxa-view %s\n", PRELUXA_VERSION);
            return 0;
        // An unknown option or a missing argument ends parsing with the usage status.
        default:
            return UsageError(err, RefusedOption(option, args.data(), kOptions));
        }
    }
    // Counts the operands after the options. For example, "--diff a b T" gives count 3 with files
    // 2, so T becomes TYPE. A fourth operand fails the check below, and the message names
    // args[optind + 3], the first surplus operand.
    int count = argc - optind;
    int files = command->diff ? 2 : 1;
    if (count < 1) {
        return UsageError(err, "no file given");
    }
    if (count < files) {
        return UsageError(err, "option '--diff' needs two files, OLD and NEW");
    }
    if (count > files + 1) {
        return UsageError(err,
                          std::string("too many arguments: '") + args[optind + files + 1] + "'");
    }
    command->path = args[optind];
    command->newPath = command->diff ? args[optind + 1] : nullptr;
    command->typeName = count > files ? args[optind + files] : nullptr;
    // Option conflicts are checked only after the operands, so a missing file is reported first.
    // The order of checks follows the pairs listed in the help text.
    if (command->csv && command->json) {
        return UsageError(err, "options '--csv' and '--json' do not go together");
    }
    if (command->check && command->csv) {
        return UsageError(err, "options '--check' and '--csv' do not go together");
    }
    if (command->diff && command->check) {
        return UsageError(err, "options '--diff' and '--check' do not go together");
    }
    if (command->check && command->showPin) {
        return UsageError(err, "options '--check' and '--show-pin' do not go together");
    }
    // Only an explicit windows-1252 is refused. An encoding taken from the locale is never checked
    // against --json.
    if (command->json && command->encodingGiven && command->encoding != ENCODING_UTF8) {
        return UsageError(err, "option '--json' writes UTF-8 only, not windows-1252");
    }
    if (!command->encodingGiven) {
        command->encoding = LocaleEncoding();
    }
    // Uses -1 because 0 is itself a valid result, after --help or --version.
    return -1;
}

// Relies on errno still holding the failure from ReadWholeFile, which restores it after fclose.
int CannotRead(const char *path, std::FILE *err) {
    std::fprintf(err, "preluxa-view: cannot read '%s': %s\n", path, std::strerror(errno));
    return kExitUsage;
}

// The type of the two files of --diff without TYPE: what their names tell,
// else what their contents tell; when both tell, they must agree.
const FileType *DiffType(const ViewCommand &command, const std::string &oldContent,
                         const std::string &newContent, std::FILE *err) {
    // File names are consulted first. Contents are read only when neither name tells a type. So
    // "x.31P" with an uninformative second name gives MGDNL31P without looking at either content.
    const FileType *fromOld = TypeFromFileName(command.path);
    const FileType *fromNew = TypeFromFileName(command.newPath);
    if (fromOld == nullptr && fromNew == nullptr) {
        fromOld = FileTypeFromContent(oldContent);
        fromNew = FileTypeFromContent(newContent);
    }
    // A conflict needs both sides to have an answer. One side alone decides the type.
    if (fromOld != nullptr && fromNew != nullptr && fromOld != fromNew) {
        std::fprintf(err, "preluxa-view: '%s' is a %s file, '%s' a %s file: give TYPE\n",
                     command.path, fromOld->name.c_str(), command.newPath, fromNew->name.c_str());
        return nullptr;
    }
    const FileType *type = fromOld != nullptr ? fromOld : fromNew;
    if (type == nullptr) {
        std::fprintf(err, "preluxa-view: cannot tell the type of '%s' and '%s': give it as TYPE\n",
                     command.path, command.newPath);
    }
    return type;
}

// Both files are read before the type is resolved, so that detection from content can see both.
// `type` is null when no TYPE was given.
int Diff(const ViewCommand &command, const FileType *type, std::FILE *out, std::FILE *err) {
    std::string oldContent;
    std::string newContent;
    if (!ReadWholeFile(command.path, &oldContent)) {
        return CannotRead(command.path, err);
    }
    if (!ReadWholeFile(command.newPath, &newContent)) {
        return CannotRead(command.newPath, err);
    }
    if (type == nullptr) {
        type = DiffType(command, oldContent, newContent, err);
        if (type == nullptr) {
            return kExitUsage;
        }
    }
    // The format falls back from JSON to CSV to table. ParseCommand already refused --csv together
    // with --json.
    DiffOptions options;
    options.format = command.json ? OUTPUT_JSON : command.csv ? OUTPUT_CSV : OUTPUT_TABLE;
    options.encoding = command.encoding;
    options.showPin = command.showPin;
    return PrintContentDiff(command.path, oldContent, command.newPath, newContent, *type, options,
                            out, err);
}

// The lines on `err` for a file shown or checked although its name tells
// another type than it is read as, or (when shown: --check lists it itself)
// although it does not read whole. Returns true when it printed any.
bool WarnAboutFile(const ViewCommand &command, const FileType &type, const std::string &content,
                   std::FILE *out, std::FILE *err) {
    // With --check only the name contradiction is looked at here, because the check output already
    // lists structural problems. A shown file gets the first whole-file problem.
    const FileType *named = TypeNameContradicts(command.path, type);
    std::string problem = command.check ? "" : WholeFileProblem(type, content);
    if (named == nullptr && problem.empty()) {
        return false;
    }
    // After what was shown, in that order also when both go to one file.
    std::fflush(out);
    if (named != nullptr) {
        std::fprintf(err, "preluxa-view: '%s' is read as %s, but its name says %s\n", command.path,
                     type.name.c_str(), named->name.c_str());
    }
    if (!problem.empty()) {
        std::fprintf(err, "preluxa-view: %s\n", NotWholeText(command.path, type, problem).c_str());
    }
    return true;
}

// Parses the arguments, resolves the type, and then diffs, checks or shows one file. Returns the
// exit status for RunViewer.
int View(int argc, const char *const *argv, std::FILE *out, std::FILE *err) {
    ViewCommand command;
    int status = ParseCommand(argc, argv, &command, out, err);
    // A value of 0 or more means parsing already finished: help, version or a usage error.
    if (status >= 0) {
        return status;
    }
    const FileType *type = nullptr;
    if (command.typeName != nullptr) {
        // TYPE is resolved before any file is read, so an unknown type fails without touching the
        // files.
        type = TypeFromArgument(command.typeName);
        if (type == nullptr) {
            return UsageError(err, std::string("unknown file type '") + command.typeName + "'");
        }
    }
    // For --diff, reading and type detection are left to Diff, which needs both contents.
    if (command.diff) {
        return Diff(command, type, out, err);
    }
    std::string content;
    if (!ReadWholeFile(command.path, &content)) {
        return CannotRead(command.path, err);
    }
    // The name is consulted before the content, as the help text says.
    if (type == nullptr) {
        type = TypeFromFileName(command.path);
    }
    if (type == nullptr) {
        type = FileTypeFromContent(content);
    }
    if (type == nullptr) {
        std::fprintf(err, "preluxa-view: cannot tell the type of '%s': give it as TYPE\n",
                     command.path);
        return kExitUsage;
    }

    status = 0;
    if (command.check) {
        std::vector<FileProblem> problems = CheckFile(*type, content);
        // The record count comes from DecodeFile with the file's own type. It includes an
        // incomplete last record.
        PrintCheck(command.path, *type, DecodeFile(*type, content).size(), problems, command.json,
                   command.encoding, out);
        status = problems.empty() ? 0 : kExitProblems;
    } else {
        // Checking uses the file's own type, but showing uses DisplayType, which shows MGDNL18P
        // slots whole instead of split into label and value.
        const FileType &shown = DisplayType(*type);
        std::vector<DecodedRecord> records = DecodeFile(shown, content);
        // Masking happens on the decoded copy just before printing, so the check code never sees a
        // masked PIN.
        if (!command.showPin) {
            MaskPins(shown, &records);
        }
        PrintRecords(shown, records,
                     command.json  ? OUTPUT_JSON
                     : command.csv ? OUTPUT_CSV
                                   : OUTPUT_TABLE,
                     command.encoding, out);
    }
    // Runs after the output in every non-diff path, so a warning can raise a clean show or check
    // to status 1.
    if (WarnAboutFile(command, *type, content, out, err)) {
        status = kExitProblems;
    }
    return status;
}

} // namespace

// Opens in binary mode so that CR bytes reach the checks unchanged. Reads 64 KiB chunks and
// appends them to `content`. errno is saved across fclose so that a caller's message reports the
// read failure. After a read error, `content` keeps what was read.
bool ReadWholeFile(const char *path, std::string *content) {
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        content->append(buffer, count);
    }
    bool failed = std::ferror(file) != 0;
    int saved = errno;
    std::fclose(file);
    errno = saved;
    return !failed;
}

// A flush or stream error on `out` overrides any status with 2. This catches write failures that
// buffering delayed until the end.
int RunViewer(int argc, const char *const *argv, std::FILE *out, std::FILE *err) {
    int status = View(argc, argv, out, err);
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "preluxa-view: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return kExitUsage;
    }
    return status;
}
