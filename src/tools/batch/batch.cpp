#include "tools/batch/batch.h"

#include "tools/batch/batch_jobs.h"
#include "tools/batch/batch_workers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: preluxa-batch [-j N | --jobs=N] [--preluxa=PATH] JOBFILE\n"
                          "       preluxa-batch --help | --version\n";

constexpr char kHelp[] =
    "Runs preluxa for every job of JOBFILE, each line a job: FUNCTION TERMINAL\n"
    "PATH MODE, separated by blanks or tabs; a field in double quotes may contain\n"
    "blanks; empty lines and lines starting with # are skipped. Each run writes to\n"
    "a temporary file beside PATH, which replaces PATH only after exit status 0.\n"
    "\n"
    "  -j, --jobs=N        jobs run at the same time (default: online processors)\n"
    "      --preluxa=PATH  the generator (default: preluxa beside this program)\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 every job succeeded; 1 a job failed or was skipped; 2 wrong\n"
    "command line or malformed job file (then nothing runs).\n";

// Long options without a short form.
constexpr int kPreluxaOption = 256;

const option kOptions[] = {{"jobs", required_argument, nullptr, 'j'},
                           {"preluxa", required_argument, nullptr, kPreluxaOption},
                           {"help", no_argument, nullptr, 'h'},
                           {"version", no_argument, nullptr, 'V'},
                           {nullptr, 0, nullptr, 0}};

struct BatchCommand {
    std::string jobFile;
    std::string preluxa; // empty: the one beside this program
    int workers = 0;     // 0: one per online processor
    bool done = false;   // help or version was printed
};

bool ParseWorkers(std::string_view text, int *workers) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *workers);
    return error == std::errc() && end == text.data() + text.size() && *workers >= 1;
}

// The words for an option getopt_long refused (result '?' or ':'), taken
// from optopt and from argv[optind - 1], the argument getopt_long was at.
std::string RefusedOption(int result, char *const *argv) {
    const char *argument = optind > 0 ? argv[optind - 1] : "";
    std::string name;
    if (std::strncmp(argument, "--", 2) == 0 && argument[2] != '\0') {
        // A long option, unless a short one in a later cluster failed.
        std::string given = std::string(argument + 2).substr(0, std::strcspn(argument + 2, "="));
        for (const option *o = kOptions; o->name != nullptr && name.empty(); ++o) {
            if (optopt == 0 ||
                (o->val == optopt && std::strncmp(o->name, given.c_str(), given.size()) == 0)) {
                name = "--" + given;
            }
        }
    }
    if (name.empty()) {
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

// Returns an empty text or what is wrong with the command line.
std::string ParseCommand(int argc, char **argv, BatchCommand *command) {
    optind = 0; // starts getopt_long afresh
    opterr = 0; // its messages are written here, in the tool's style
    int option;
    while ((option = getopt_long(argc, argv, ":j:hV", kOptions, nullptr)) != -1) {
        switch (option) {
        case 'j':
            if (!ParseWorkers(optarg, &command->workers)) {
                return std::string("invalid number of jobs '") + optarg +
                       "': a whole number of at least 1";
            }
            break;
        case kPreluxaOption:
            command->preluxa = optarg;
            break;
        case 'h':
            std::printf("%s\n%s", kUsage, kHelp);
            command->done = true;
            return "";
        case 'V':
            std::printf("preluxa-batch %s\n", PRELUXA_VERSION);
            command->done = true;
            return "";
        default:
            return RefusedOption(option, argv);
        }
    }
    if (optind >= argc) {
        return "no job file given";
    }
    if (argc - optind > 1) {
        return std::string("more than one job file: '") + argv[optind] + "', '" + argv[optind + 1] +
               "'";
    }
    command->jobFile = argv[optind];
    return "";
}

// The preluxa executable in the directory of the running program; empty with
// errno set when /proc/self/exe cannot be read.
std::string PreluxaBesideThisProgram() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
        if (length > 0) {
            errno = ENAMETOOLONG;
        }
        return "";
    }
    std::string self(buffer.data(), static_cast<size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + "preluxa";
}

int UsageError(const std::string &message) {
    std::fprintf(stderr, "preluxa-batch: %s\n%s", message.c_str(), kUsage);
    return kBatchUsageError;
}

} // namespace

int RunBatch(int argc, char **argv) {
    BatchCommand command;
    std::string problem = ParseCommand(argc, argv, &command);
    if (!problem.empty()) {
        return UsageError(problem);
    }
    if (command.done) {
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kBatchSucceeded : kBatchJobFailed;
    }

    BatchSettings settings{command.preluxa, command.workers};
    if (settings.preluxa.empty()) {
        settings.preluxa = PreluxaBesideThisProgram();
        if (settings.preluxa.empty()) {
            std::fprintf(stderr,
                         "preluxa-batch: cannot read '/proc/self/exe': %s; name the generator "
                         "with --preluxa\n",
                         std::strerror(errno));
            return kBatchUsageError;
        }
    }
    // Checked once here rather than failing every job the same way.
    if (access(settings.preluxa.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "preluxa-batch: cannot run '%s': %s\n", settings.preluxa.c_str(),
                     std::strerror(errno));
        return kBatchUsageError;
    }
    if (settings.workers == 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN); // -1 when it cannot tell
        settings.workers = static_cast<int>(std::clamp(online, 1L, 1024L));
    }

    std::vector<BatchJob> jobs;
    std::vector<JobFileError> errors;
    if (!LoadJobFile(command.jobFile, &jobs, &errors)) {
        for (const JobFileError &error : errors) {
            if (error.line == 0) {
                std::fprintf(stderr, "preluxa-batch: %s\n", error.reason.c_str());
            } else {
                std::fprintf(stderr, "preluxa-batch: %s:%d: %s\n", command.jobFile.c_str(),
                             error.line, error.reason.c_str());
            }
        }
        std::fprintf(stderr, "preluxa-batch: no job was run\n");
        return kBatchUsageError;
    }
    // A closed standard output must not end the batch between a job's end
    // and the removal of its temporary file.
    std::signal(SIGPIPE, SIG_IGN);
    bool succeeded = RunBatchJobs(jobs, settings, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "preluxa-batch: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return kBatchJobFailed;
    }
    return succeeded ? kBatchSucceeded : kBatchJobFailed;
}
