#include "tools/batch/batch.h"

#include "shared/command_line.h"
#include "tools/batch/batch_check.h"
#include "tools/batch/batch_files.h"
#include "tools/batch/batch_jobs.h"
#include "tools/batch/batch_metrics.h"
#include "tools/batch/batch_night_journal.h"
#include "tools/batch/batch_run_report.h"
#include "tools/batch/batch_workers.h"
#include "tools/batch/installation_run.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <langinfo.h>
#include <limits>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: preluxa-batch [-q] [--dry-run] [--threads=N | --per-job [-j N]] [-C DIR]\n"
    "                     [--timeout=SECONDS] [--max-shrink=PERCENT] [--allow-empty]\n"
    "                     [--mode=OCTAL]\n"
    "                     [--report=FILE] [--journal=FILE] [--metrics=FILE]\n"
    "                     [--preluxa=PATH] JOBFILE\n"
    "       preluxa-batch [-C DIR] [--report=FILE] [--journal=FILE] --check JOBFILE\n"
    "       preluxa-batch --help | --version\n";

constexpr char kHelp[] =
    "Builds the download file of every job of JOBFILE, each line a job: FUNCTION\n"
    "TERMINAL PATH MODE, separated by blanks or tabs; a field in double quotes may\n"
    "contain blanks; empty lines and lines starting with # are skipped. By default\n"
    "all jobs are built in this process on one connection from one snapshot of the\n"
    "database, exactly as preluxa builds each; --per-job runs one preluxa process\n"
    "per job instead. Each job writes to\n"
    "a temporary file beside PATH, which replaces PATH only after exit status 0;\n"
    "a new file of a job that creates it (MODE 1) must also have records when PATH\n"
    "has any, and at least half as many. A lock file PATH.lock keeps two batches\n"
    "from working on one file at once.\n"
    "\n"
    "      --dry-run            build every file and check it, show how it differs\n"
    "                           from PATH badge by badge, replace nothing\n"
    "      --threads=N          without --per-job: jobs built at the same time, each\n"
    "                           in a thread of its own (default: online processors)\n"
    "      --per-job            run one preluxa process per job, each with its own\n"
    "                           connection and snapshot\n"
    "  -j, --jobs=N             with --per-job: jobs run at the same time (default:\n"
    "                           online processors); implies --per-job\n"
    "  -q, --quiet              nothing on standard output; failures go to standard\n"
    "                           error with or without it; with --dry-run only the\n"
    "                           jobs whose file would change are shown\n"
    "      --timeout=SECONDS    end a job that runs longer, and give up waiting for\n"
    "                           its file's lock after as long (default 3600, 0: none)\n"
    "      --max-shrink=PERCENT the largest share of its records PATH may lose to a\n"
    "                           new file (default 50)\n"
    "      --allow-empty        a new file without records may replace one with some\n"
    "      --mode=OCTAL         the permissions of a PATH that does not exist yet\n"
    "                           (default 0640: the files carry PINs); an existing\n"
    "                           PATH keeps its own\n"
    "      --report=FILE        write a JSON report of the run to FILE\n"
    "      --journal=FILE       append to FILE one JSON line per job (what its file\n"
    "                           changed, which badges gained or lost access) and\n"
    "                           one for the run; a dry run appends nothing\n"
    "      --metrics=FILE       write the night's figures to FILE for node_exporter's\n"
    "                           textfile collector (not on a dry run)\n"
    "  -C, --chdir=DIR          change to DIR first; the jobs run there and relative\n"
    "                           JOBFILE, FILE and PATH are taken from there\n"
    "      --preluxa=PATH       with --per-job: the generator (default: preluxa beside\n"
    "                           this program); implies --per-job\n"
    "      --check              check the installation and the files for the jobs\n"
    "                           (with --report: that FILE can be written), run none\n"
    "  -h, --help               show this help and exit\n"
    "  -V, --version            show the version and exit\n"
    "\n"
    "Exit status: 0 every job succeeded (with --check: no problem found; with\n"
    "--dry-run: every file up to date); 1 a job failed or was skipped (a problem\n"
    "found; a job would fail); 2 wrong command line, malformed job file, or no\n"
    "configuration or connection for the run (then nothing runs); 3 with --dry-run: no job would fail, some file would change;\n"
    "128+N the batch was stopped by signal N.\n";

// Long options without a short form.
enum LongOption {
    OPTION_PRELUXA = 256,
    OPTION_TIMEOUT,
    OPTION_MAX_SHRINK,
    OPTION_ALLOW_EMPTY,
    OPTION_REPORT,
    OPTION_CHECK,
    OPTION_PER_JOB,
    OPTION_DRY_RUN,
    OPTION_JOURNAL,
    OPTION_METRICS,
    OPTION_THREADS,
    OPTION_MODE,
};

const option kOptions[] = {{"jobs", required_argument, nullptr, 'j'},
                           {"quiet", no_argument, nullptr, 'q'},
                           {"timeout", required_argument, nullptr, OPTION_TIMEOUT},
                           {"max-shrink", required_argument, nullptr, OPTION_MAX_SHRINK},
                           {"allow-empty", no_argument, nullptr, OPTION_ALLOW_EMPTY},
                           {"mode", required_argument, nullptr, OPTION_MODE},
                           {"report", required_argument, nullptr, OPTION_REPORT},
                           {"journal", required_argument, nullptr, OPTION_JOURNAL},
                           {"metrics", required_argument, nullptr, OPTION_METRICS},
                           {"chdir", required_argument, nullptr, 'C'},
                           {"preluxa", required_argument, nullptr, OPTION_PRELUXA},
                           {"check", no_argument, nullptr, OPTION_CHECK},
                           {"per-job", no_argument, nullptr, OPTION_PER_JOB},
                           {"dry-run", no_argument, nullptr, OPTION_DRY_RUN},
                           {"threads", required_argument, nullptr, OPTION_THREADS},
                           {"help", no_argument, nullptr, 'h'},
                           {"version", no_argument, nullptr, 'V'},
                           {nullptr, 0, nullptr, 0}};

constexpr int kDefaultTimeoutSeconds = 3600;

struct BatchCommand {
    std::string jobFile;
    std::string preluxa;   // empty: the one beside this program
    std::string directory; // -C: empty for the current one
    std::string report;    // --report: empty for none
    std::string journal;   // --journal: empty for none
    std::string metrics;   // --metrics: empty for none
    int workers = 0;       // 0: one per online processor
    int threads = 0;       // --threads, for the installation run; 0: one per online processor
    int timeoutSeconds = kDefaultTimeoutSeconds;
    ReplaceGuard guard;
    mode_t newTargetMode = kNewTargetMode; // --mode
    bool quiet = false;
    bool check = false;
    bool dryRun = false;   // --dry-run: compare with the targets, replace none
    bool perJob = false;   // --per-job, -j or --preluxa: one preluxa process per job
    std::string runOption; // the first option given that only a run takes
    bool done = false;     // help or version was printed
};

// A whole decimal number from low to high, nothing else.
bool ParseNumber(std::string_view text, int low, int high, int *value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size() && *value >= low &&
           *value <= high;
}

// Permission bits in octal, at most 0777 (no set-id or sticky bit on a data
// file), that let the owner read and write: preluxa writes the file under
// the batch's user, and the batch reads it back.
bool ParseMode(std::string_view text, mode_t *mode) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
    if (error != std::errc() || end != text.data() + text.size() || text.size() > 4 ||
        value > 0777 || (value & 0600) != 0600) {
        return false;
    }
    *mode = static_cast<mode_t>(value);
    return true;
}

// The long name of an option by its getopt_long value.
std::string OptionName(int value) {
    for (const option *o = kOptions; o->name != nullptr; ++o) {
        if (o->val == value) {
            return std::string("--") + o->name;
        }
    }
    return "";
}

// Returns an empty text or what is wrong with the command line.
std::string ParseCommand(int argc, char **argv, BatchCommand *command) {
    optind = 0; // starts getopt_long afresh
    opterr = 0; // its messages are written here, in the tool's style
    int option;
    while ((option = getopt_long(argc, argv, ":j:qC:hV", kOptions, nullptr)) != -1) {
        // --check takes the outputs' names too, to check that they can be
        // written.
        if (option != 'C' && option != OPTION_CHECK && option != OPTION_REPORT &&
            option != OPTION_JOURNAL && option != 'h' &&
            option != 'V' && option != '?' && option != ':' && command->runOption.empty()) {
            command->runOption = OptionName(option);
        }
        switch (option) {
        case OPTION_PER_JOB:
            command->perJob = true;
            break;
        case OPTION_DRY_RUN:
            command->dryRun = true;
            break;
        case 'j':
            command->perJob = true;
            if (!ParseNumber(optarg, 1, std::numeric_limits<int>::max(), &command->workers)) {
                return std::string("invalid number of jobs '") + optarg +
                       "': a whole number of at least 1";
            }
            break;
        case OPTION_THREADS:
            if (!ParseNumber(optarg, 1, 1024, &command->threads)) {
                return std::string("invalid number of threads '") + optarg +
                       "': a whole number from 1 to 1024";
            }
            break;
        case 'q':
            command->quiet = true;
            break;
        case OPTION_TIMEOUT:
            if (!ParseNumber(optarg, 0, 31 * 24 * 3600, &command->timeoutSeconds)) {
                return std::string("invalid timeout '") + optarg +
                       "': a whole number of seconds up to 31 days, 0 for none";
            }
            break;
        case OPTION_MAX_SHRINK:
            if (!ParseNumber(optarg, 0, 100, &command->guard.maxShrinkPercent)) {
                return std::string("invalid shrink limit '") + optarg +
                       "': a whole percentage from 0 to 100";
            }
            break;
        case OPTION_ALLOW_EMPTY:
            command->guard.allowEmpty = true;
            break;
        case OPTION_MODE:
            if (!ParseMode(optarg, &command->newTargetMode)) {
                return std::string("invalid mode '") + optarg +
                       "': octal permissions up to 0777 that include the owner's read and "
                       "write (0600)";
            }
            break;
        case OPTION_REPORT:
            if (*optarg == '\0') {
                return "the report file name is empty";
            }
            command->report = optarg;
            break;
        case OPTION_JOURNAL:
            if (*optarg == '\0') {
                return "the journal file name is empty";
            }
            command->journal = optarg;
            break;
        case OPTION_METRICS:
            if (*optarg == '\0') {
                return "the metrics file name is empty";
            }
            command->metrics = optarg;
            break;
        case 'C':
            if (*optarg == '\0') {
                return "the directory name is empty";
            }
            command->directory = optarg;
            break;
        case OPTION_PRELUXA:
            command->perJob = true;
            command->preluxa = optarg;
            break;
        case OPTION_CHECK:
            command->check = true;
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
            return RefusedOption(option, argv, kOptions);
        }
    }
    if (command->check && !command->runOption.empty()) {
        return "option '" + command->runOption + "' has no effect with --check";
    }
    if (command->threads != 0 && command->perJob) {
        return "option '--threads' has no effect with --per-job (use -j)";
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

// Whether the locale's character set (LC_CTYPE) is UTF-8.
bool LocaleIsUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string WorkingDirectory() {
    std::error_code error;
    std::string directory = std::filesystem::current_path(error).string();
    return error ? "" : directory;
}

std::vector<std::string> LoadJobs(const BatchCommand &command, std::vector<BatchJob> *jobs);

// Everything up to the jobs' run: returns the jobs, or the problems that
// keep any job from running (with the exit status 2 the caller then takes).
std::vector<std::string> PrepareRun(const BatchCommand &command, BatchSettings *settings,
                                    std::vector<BatchJob> *jobs) {
    if (!command.perJob) {
        return LoadJobs(command, jobs);
    }
    settings->preluxa = command.preluxa;
    if (settings->preluxa.empty()) {
        settings->preluxa = PreluxaBesideThisProgram();
        if (settings->preluxa.empty()) {
            return {std::string("cannot read '/proc/self/exe': ") + std::strerror(errno) +
                    "; name the generator with --preluxa"};
        }
    }
    // Checked once here rather than failing every job the same way.
    if (access(settings->preluxa.c_str(), X_OK) != 0) {
        return {"cannot run " + Quoted(settings->preluxa) + ": " + std::strerror(errno)};
    }
    return LoadJobs(command, jobs);
}

// Reads and checks the job file; returns its problems, if any.
std::vector<std::string> LoadJobs(const BatchCommand &command, std::vector<BatchJob> *jobs) {
    std::vector<JobFileError> errors;
    if (!LoadJobFile(command.jobFile, jobs, &errors)) {
        std::vector<std::string> problems;
        for (const JobFileError &error : errors) {
            problems.push_back(error.line == 0
                                   ? error.reason
                                   : command.jobFile + ":" + std::to_string(error.line) + ": " +
                                         error.reason);
        }
        problems.push_back("no job was run");
        return problems;
    }
    return {};
}

// --check: the job file, then the installation for its jobs.
int CheckOnly(const BatchCommand &command) {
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
        return kBatchUsageError;
    }
    RunOutputs outputs;
    outputs.report = command.report;
    outputs.journal = command.journal;
    int status = CheckInstallation(jobs, outputs, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "preluxa-batch: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return kBatchJobFailed;
    }
    return status == 0 ? kBatchSucceeded : kBatchJobFailed;
}

// What became of the jobs when the run could not start: each one not run,
// and why said once on standard error, with the directory the configuration
// file is taken from and the generator's last lines. A stop signal that came
// while connecting is no failure of the run: its jobs are not started.
BatchOutcome NoJobRun(size_t jobs, const RunConnection &connection, bool utf8,
                      std::vector<std::string> *problems) {
    BatchOutcome outcome;
    outcome.stopSignal = connection.stopSignal;
    outcome.skipped = static_cast<int>(jobs);
    std::string note =
        connection.stopSignal != 0
            ? "not started: the batch was stopped by signal " + std::to_string(connection.stopSignal)
            : "not run: " + connection.failure;
    outcome.jobs.resize(jobs);
    for (JobOutcome &job : outcome.jobs) {
        job.result = JOB_SKIPPED;
        job.note = note;
    }
    if (connection.stopSignal != 0) {
        return outcome;
    }
    problems->push_back(connection.failure + " (working directory " +
                        Quoted(WorkingDirectory()) + ")");
    for (const std::string &line : LastConsoleLines(connection.output, kFailureLineCount)) {
        problems->push_back("preluxa: " + line);
    }
    problems->push_back("no job was run");
    for (const std::string &line : *problems) {
        std::fprintf(stderr, "preluxa-batch: %s\n",
                     (utf8 ? JobTextAsUtf8(line) : line).c_str());
    }
    return outcome;
}

// The exit status of a batch whose jobs ran.
int RunExitStatus(const BatchOutcome &outcome, size_t jobs) {
    if (outcome.stopSignal != 0) {
        return 128 + outcome.stopSignal;
    }
    if (outcome.ok != static_cast<int>(jobs)) {
        return kBatchJobFailed;
    }
    bool changes = std::any_of(outcome.jobs.begin(), outcome.jobs.end(),
                               [](const JobOutcome &job) { return job.wouldChange; });
    return changes ? kBatchWouldChange : kBatchSucceeded;
}

// The status once something of the batch's own failed (standard output, the
// report): at least 1, and a dry run's "would change" gives way to it.
int WithFailure(int status) {
    return status == kBatchSucceeded || status == kBatchWouldChange ? kBatchJobFailed : status;
}

// One line on standard error, also with -q, when the generator refused
// badges: each is a person the files let through no door, which the exit
// status, 0 when the files are right, does not say.
void SayRefusedBadges(const std::vector<JobOutcome> &outcomes, bool utf8) {
    const std::vector<std::string> badges = RefusedBadgesOf(outcomes);
    if (badges.empty()) {
        return;
    }
    constexpr size_t kNamed = 5;
    std::string line = "preluxa-batch: " + std::to_string(badges.size()) +
                       (badges.size() == 1 ? " badge" : " badges") +
                       " refused by the generator, left out of their files: ";
    for (size_t i = 0; i < badges.size() && i < kNamed; ++i) {
        line += (i == 0 ? "" : ", ") + (badges[i].empty() ? "(empty number)" : badges[i]);
    }
    line += badges.size() > kNamed ? ", ...\n" : "\n";
    std::fputs((utf8 ? JobTextAsUtf8(line) : line).c_str(), stderr);
}

// The download files carry PINs: a run that would create them with access
// for others says so once, and goes on as asked. A dry run creates none.
void WarnOfOpenMode(const BatchCommand &command) {
    if (command.dryRun || (command.newTargetMode & 0007) == 0) {
        return;
    }
    std::fprintf(stderr,
                 "preluxa-batch: warning: --mode=%04o gives others access to the download files "
                 "this run creates, which carry PINs\n",
                 static_cast<unsigned>(command.newTargetMode));
}

} // namespace

int RunBatch(int argc, char **argv) {
    std::setlocale(LC_CTYPE, "");
    BatchCommand command;
    std::string problem = ParseCommand(argc, argv, &command);
    if (!problem.empty()) {
        return UsageError(problem);
    }
    if (command.done) {
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kBatchSucceeded : kBatchJobFailed;
    }
    // First, as with make -C: every relative path is taken from there.
    if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) {
        std::fprintf(stderr, "preluxa-batch: cannot change to %s: %s\n",
                     Quoted(command.directory).c_str(), std::strerror(errno));
        return kBatchUsageError;
    }
    if (command.check) {
        return CheckOnly(command);
    }
    WarnOfOpenMode(command);

    RunReport report;
    report.started = std::chrono::system_clock::now();
    auto start = std::chrono::steady_clock::now();
    report.jobFile = command.jobFile;
    report.pid = static_cast<long>(getpid());
    report.workingDirectory = WorkingDirectory();
    report.guard = command.guard;
    report.timeoutSeconds = command.timeoutSeconds;

    BatchSettings settings;
    settings.workers = command.perJob ? command.workers : command.threads;
    if (settings.workers == 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN); // -1 when it cannot tell
        settings.workers = static_cast<int>(std::clamp(online, 1L, 1024L));
    }
    report.workers = settings.workers;
    report.engine = command.perJob ? "per-job" : "installation";
    settings.timeoutSeconds = command.timeoutSeconds;
    settings.guard = command.guard;
    settings.newTargetMode = command.newTargetMode;
    settings.quiet = command.quiet;
    settings.dryRun = command.dryRun;
    report.dryRun = command.dryRun;
    settings.utf8 = LocaleIsUtf8();

    report.problems = PrepareRun(command, &settings, &report.jobs);
    // The journal first: a night that cannot keep it does not run. A dry
    // run changes nothing, so it has nothing to keep.
    NightJournal journal;
    bool journaled = false;
    if (report.problems.empty() && !command.journal.empty() && !command.dryRun) {
        std::string reason = StartNightJournal(command.journal, report, &journal);
        journaled = reason.empty();
        if (!journaled) {
            report.problems = {reason, "no job was run"};
        }
    }
    if (!report.problems.empty()) {
        for (const std::string &line : report.problems) {
            std::fprintf(stderr, "preluxa-batch: %s\n", line.c_str());
        }
        report.exitStatus = kBatchUsageError;
    } else {
        // Blocked from here on: a stop signal is taken by the batch, which
        // ends its jobs and writes the report before it exits with 128 + N.
        BlockBatchSignals();
        // A closed standard output must not end the batch between a job's
        // end and the removal of its temporary file.
        std::signal(SIGPIPE, SIG_IGN);
        // The installation run points standard output and error at each
        // job's capture while it runs, so the batch writes its own lines
        // through descriptors of its own.
        std::FILE *out = nullptr;
        std::FILE *err = nullptr;
        if (!command.perJob) {
            out = fdopen(dup(STDOUT_FILENO), "w");
            err = fdopen(dup(STDERR_FILENO), "w");
            if (out == nullptr || err == nullptr) {
                std::fprintf(stderr, "preluxa-batch: cannot duplicate standard output: %s\n",
                             std::strerror(errno));
                return kBatchJobFailed;
            }
            settings.out = out;
            settings.err = err;
            settings.inProcess = RunInstallationJob;
            settings.interrupt = InterruptInstallationRun;
            settings.starting = StartInstallationJob;
            StartInstallationRun(&report.jobs);
        }
        if (journaled) {
            settings.record = [&journal](size_t index, const JobOutcome &outcome,
                                         const JobFile *replacing) {
                return RecordJob(&journal, index, outcome, replacing);
            };
        }
        // A configuration file or connection that fails would fail every
        // job the same way: found once, before any job, for either engine.
        RunConnection connection = ConnectBeforeJobs(settings.timeoutSeconds, !command.perJob);
        BatchOutcome outcome = connection.connected
                                   ? RunBatchJobs(report.jobs, settings)
                                   : NoJobRun(report.jobs.size(), connection, settings.utf8,
                                              &report.problems);
        if (!command.perJob) {
            InstallationTotals totals = EndInstallationRun();
            report.statements = totals.statements;
            report.transactionSeconds = totals.connected ? totals.transactionSeconds : -1;
        }
        report.exitStatus = !connection.connected && connection.stopSignal == 0
                                ? kBatchUsageError
                                : RunExitStatus(outcome, report.jobs.size());
        report.outcomes = std::move(outcome.jobs);
        report.stopSignal = outcome.stopSignal;
        SayRefusedBadges(report.outcomes, settings.utf8);
        if (!outcome.unrecorded.empty()) {
            std::fprintf(stderr, "preluxa-batch: %s\n", outcome.unrecorded.c_str());
            report.exitStatus = WithFailure(report.exitStatus);
        }
        bool outFailed = false;
        if (out != nullptr) {
            outFailed = std::fflush(out) != 0 || std::ferror(out);
            std::fclose(out);
            std::fclose(err);
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout) || outFailed) {
            std::fprintf(stderr, "preluxa-batch: cannot write to standard output: %s\n",
                         std::strerror(errno));
            report.exitStatus = WithFailure(report.exitStatus);
        }
    }
    report.ended = std::chrono::system_clock::now();
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The journal before the report, which then carries the exit status the
    // process ends with.
    if (journaled) {
        std::string reason = EndNightJournal(&journal);
        if (!reason.empty()) {
            std::fprintf(stderr, "preluxa-batch: %s\n", reason.c_str());
            report.exitStatus = WithFailure(report.exitStatus);
        }
    }
    // A dry run is no night: the figures stay those of the last one.
    if (!command.metrics.empty() && !command.dryRun) {
        std::string reason = WriteMetricsFile(command.metrics, report);
        if (!reason.empty()) {
            std::fprintf(stderr, "preluxa-batch: %s\n", reason.c_str());
            report.exitStatus = WithFailure(report.exitStatus);
        }
    }
    if (!command.report.empty()) {
        std::string reason = WriteReportFile(command.report, RunReportJson(report));
        if (!reason.empty()) {
            std::fprintf(stderr, "preluxa-batch: %s\n", reason.c_str());
            report.exitStatus = WithFailure(report.exitStatus);
        }
    }
    return report.exitStatus;
}
