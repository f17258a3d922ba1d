#include "tools/batch/batch_workers.h"

#include "tools/batch/batch_dry_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <atomic>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <thread>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often a job waiting for its target's lock tries again.
constexpr auto kLockRetry = std::chrono::milliseconds(100);

// The signals the batch waits for; stop signals are all but SIGCHLD.
constexpr int kBatchSignals[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};

// A job's state in the batch.
enum JobState { JOB_WAITING, JOB_ACTIVE, JOB_DONE };

// The jobs for one download file, which run one after the other: from the
// first one's start to the last one's end they hold the file's lock, and each
// hands its new file on to the next; only the last one replaces the target.
struct Chain {
    TargetLock lock;      // the target's lock
    JobFile handedOn;     // the new file of the last job that ended, for the next job
    bool created = false; // a job of the chain created the file anew: guard it
};

// A job running in a thread of this process: its end is signalled with
// SIGCHLD to the process, like a preluxa process's.
struct InProcessRun {
    std::thread thread;
    std::atomic<bool> ended{false};
    InProcessResult result;
    // With compare set: the new file compared with the target, in the job's
    // thread, so that the jobs' comparisons run side by side as well.
    bool compare = false;
    std::optional<JobChanges> changes;
};

// A job taken up: waiting for its target's lock, or with preluxa running.
struct ActiveJob {
    size_t index = 0;                      // position in the job list
    bool running = false;                  // preluxa started; false while waiting for the lock
    pid_t pid = -1;                        // the preluxa process, also its process group
    std::shared_ptr<InProcessRun> inProcess; // instead, the job's thread in this process
    int captureFd = -1;                    // memory file holding its standard output and error
    TargetLock lock;                       // the target's lock, until it passes to the chain
    JobFile file;                          // its temporary and target file
    std::vector<std::string> staleRemoved; // temporary files of killed batches removed
    Clock::time_point start;               // when the job was taken up
    Clock::time_point phaseStart;          // when the lock wait or the run began
    bool termSent = false;                 // preluxa has been sent SIGTERM
    Clock::time_point termTime;            // when
    bool killSent = false;                 // and SIGKILL after the grace
    bool timedOut = false;                 // ended because of the timeout
};

struct Batch {
    const std::vector<BatchJob> &jobs;          // every job, in job-file order
    const BatchSettings &settings;              // the generator, workers, limits, output
    std::vector<std::string> fileKeys;          // per job: the download file, resolved
    std::vector<JobState> states;               // per job
    std::map<std::string, int> failedJobOfFile; // file key -> number of its last failed job
    std::vector<ActiveJob> active;              // at most settings.workers
    std::map<std::string, Chain> chains;        // file key -> its chain, while one holds the lock
    BatchOutcome outcome;                       // what became of each job
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Two spellings of one download file ("out.dnl", "./out.dnl", a path through
// a linked directory) give the same key.
std::string FileKey(const std::string &path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) {
        resolved = std::filesystem::absolute(path, error).lexically_normal();
    }
    return error ? path : resolved.string();
}

void Finish(Batch *batch, size_t index, JobOutcome outcome) {
    batch->states[index] = JOB_DONE;
    const std::string &key = batch->fileKeys[index];
    std::FILE *out = batch->settings.err;
    switch (outcome.result) {
    case JOB_OK:
        ++batch->outcome.ok;
        batch->failedJobOfFile.erase(key);
        // -q with --dry-run still shows the files that would change.
        out = batch->settings.quiet && !outcome.wouldChange ? nullptr : batch->settings.out;
        break;
    case JOB_FAILED:
        ++batch->outcome.failed;
        batch->failedJobOfFile[key] = static_cast<int>(index) + 1;
        break;
    case JOB_SKIPPED:
        ++batch->outcome.skipped;
        break;
    }
    if (out != nullptr) {
        PrintJobSummary(out, batch->jobs[index], static_cast<int>(index) + 1, outcome,
                        batch->settings.utf8);
        std::fflush(out);
    }
    if (batch->settings.record) {
        std::string reason = batch->settings.record(index, outcome, nullptr);
        if (!reason.empty() && batch->outcome.unrecorded.empty()) {
            batch->outcome.unrecorded = reason;
        }
    }
    batch->outcome.jobs[index] = std::move(outcome);
}

JobOutcome NotedOutcome(JobResult result, const std::string &note, Clock::time_point start) {
    JobOutcome outcome;
    outcome.result = result;
    outcome.note = note;
    outcome.seconds = SecondsSince(start);
    return outcome;
}

// Reports errno to the parent through fd and ends the child.
[[noreturn]] void ChildFails(int fd) {
    int error = errno;
    ssize_t ignored = write(fd, &error, sizeof error);
    static_cast<void>(ignored);
    _exit(127);
}

// Starts preluxa in a process group of its own, with stdin from /dev/null
// and stdout and stderr into captureFd, killed should the batch die. Returns
// 0 or an error number (also one from exec, passed back through a pipe).
int SpawnPreluxa(const std::string &preluxa, const BatchJob &job, const std::string &temp,
                 int captureFd, pid_t *pid) {
    std::vector<char *> argv;
    for (const std::string *arg : {&preluxa, &job.function, &job.terminal, &temp, &job.mode}) {
        argv.push_back(const_cast<char *>(arg->c_str()));
    }
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    if (child == 0) {
        setpgid(0, 0);
        // Killed with the batch, even by SIGKILL. A batch that died before
        // this line has already left the child to another parent.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
            ChildFails(report[1]);
        }
        // The batch blocks these signals to wait for them and ignores
        // SIGPIPE; preluxa gets them unblocked and with their default action.
        struct sigaction defaults = {};
        defaults.sa_handler = SIG_DFL;
        for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            sigaction(signal, &defaults, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(captureFd, STDOUT_FILENO) < 0 ||
            dup2(captureFd, STDERR_FILENO) < 0) {
            ChildFails(report[1]);
        }
        if (input > STDERR_FILENO) {
            close(input);
        }
        execv(preluxa.c_str(), argv.data());
        ChildFails(report[1]);
    }
    close(report[1]);
    setpgid(child, child); // also done by the child: whichever comes first
    int error = 0;
    ssize_t count;
    while ((count = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (count == static_cast<ssize_t>(sizeof error)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    *pid = child;
    return 0;
}

bool LaterJobForTheFile(const Batch &batch, size_t index);

// Starts the job in a thread of this process; the thread signals its end.
void StartInProcess(const Batch &batch, const BatchJob &job, ActiveJob *run) {
    const BatchSettings &settings = batch.settings;
    if (settings.starting) {
        settings.starting(job);
    }
    const InProcessJob &runJob = settings.inProcess;
    auto state = std::make_shared<InProcessRun>();
    // The file that will replace its target (see EndJob) is compared here.
    state->compare = !settings.dryRun && !LaterJobForTheFile(batch, run->index);
    const int captureFd = run->captureFd;
    const JobFile file = run->file;
    state->thread = std::thread([state, &runJob, &job, captureFd, file] {
        state->result = runJob(job, file.temp, captureFd);
        if (state->compare && state->result.exitStatus == 0) {
            state->changes = CompareJobFile(job, file);
        }
        state->ended = true;
        kill(getpid(), SIGCHLD);
    });
    run->inProcess = state;
}

// Ends the chain of a file: removes the file it handed on, if any, and
// releases the lock.
void EndChain(Batch *batch, const std::string &key) {
    auto chain = batch->chains.find(key);
    if (chain != batch->chains.end()) {
        DiscardJobFile(&chain->second.handedOn);
        UnlockTarget(&chain->second.lock);
        batch->chains.erase(chain);
    }
}

// Whether a later job for the same file is still to run after this one.
bool LaterJobForTheFile(const Batch &batch, size_t index) {
    for (size_t later = index + 1; later < batch.jobs.size(); ++later) {
        if (batch.fileKeys[later] == batch.fileKeys[index] && batch.states[later] == JOB_WAITING) {
            return batch.outcome.stopSignal == 0;
        }
    }
    return false;
}

// Starts preluxa for a job whose chain holds the target's lock. On failure
// the job is finished and the chain ended; returns whether it runs.
bool Launch(Batch *batch, ActiveJob *run) {
    const BatchJob &job = batch->jobs[run->index];
    const std::string &key = batch->fileKeys[run->index];
    Chain &chain = batch->chains[key];
    if (run->lock.fd >= 0) {
        // The chain's first job: the lock passes to the chain, and what
        // killed batches left for the file goes.
        chain.lock = run->lock;
        run->lock.fd = -1;
        run->staleRemoved = RemoveStaleTempFiles(job.path);
    }
    chain.created = chain.created || !IsAppendJob(job);
    std::string source = chain.handedOn.tempExists ? chain.handedOn.temp : "";
    std::string reason = PrepareJobFile(job, static_cast<int>(run->index) + 1, source, &run->file,
                                        batch->settings.newTargetMode);
    DiscardJobFile(&chain.handedOn); // copied, or of no use to a job that creates the file
    if (reason.empty()) {
        run->captureFd = memfd_create("preluxa-output", MFD_CLOEXEC);
        if (run->captureFd < 0) {
            reason =
                std::string(batch->settings.inProcess ? "cannot capture the job's output"
                                                      : "cannot capture the output of preluxa") +
                ": " + std::strerror(errno);
        } else if (batch->settings.inProcess) {
            StartInProcess(*batch, job, run);
        } else {
            int error = SpawnPreluxa(batch->settings.preluxa, job, run->file.temp, run->captureFd,
                                     &run->pid);
            if (error != 0) {
                reason =
                    "cannot start " + Quoted(batch->settings.preluxa) + ": " + std::strerror(error);
                close(run->captureFd);
            }
        }
        if (!reason.empty()) {
            DiscardJobFile(&run->file);
            reason += "; " + TargetKeptText(job.path);
        }
    }
    if (!reason.empty()) {
        EndChain(batch, key);
        JobOutcome outcome = NotedOutcome(JOB_FAILED, reason, run->start);
        outcome.staleRemoved = run->staleRemoved;
        Finish(batch, run->index, std::move(outcome));
        return false;
    }
    run->running = true;
    run->phaseStart = Clock::now();
    return true;
}

// Takes up a job: its lock now (or its chain's) and preluxa started, or a
// wait for the lock.
void TakeUp(Batch *batch, size_t index) {
    batch->states[index] = JOB_ACTIVE;
    ActiveJob run;
    run.index = index;
    run.start = run.phaseStart = Clock::now();
    if (batch->chains.count(batch->fileKeys[index]) != 0) {
        if (Launch(batch, &run)) {
            batch->active.push_back(std::move(run));
        }
        return;
    }
    std::string reason;
    switch (TryLockTarget(batch->jobs[index].path, &run.lock, &reason)) {
    case LOCK_TAKEN:
        if (Launch(batch, &run)) {
            batch->active.push_back(std::move(run));
        }
        break;
    case LOCK_BUSY:
        batch->active.push_back(std::move(run));
        break;
    case LOCK_FAILED:
        Finish(batch, index,
               NotedOutcome(JOB_FAILED,
                            reason + "; " + TargetKeptText(batch->jobs[index].path),
                            run.start));
        break;
    }
}

// Tries the locks of the jobs waiting for one again.
void RetryLocks(Batch *batch) {
    for (size_t i = 0; i < batch->active.size();) {
        ActiveJob &run = batch->active[i];
        if (run.running) {
            ++i;
            continue;
        }
        std::string reason;
        LockAttempt attempt = TryLockTarget(batch->jobs[run.index].path, &run.lock, &reason);
        if (attempt == LOCK_BUSY || (attempt == LOCK_TAKEN && Launch(batch, &run))) {
            ++i;
            continue;
        }
        if (attempt == LOCK_FAILED) {
            Finish(batch, run.index,
                   NotedOutcome(JOB_FAILED,
                                reason + "; " + TargetKeptText(batch->jobs[run.index].path),
                                run.start));
        }
        batch->active.erase(batch->active.begin() + static_cast<long>(i));
    }
}

std::string ReadCapture(int fd) {
    std::string text;
    char buffer[65536];
    off_t offset = 0;
    while (true) {
        ssize_t count = pread(fd, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(count));
        offset += count;
    }
}

// Ends a job whose process has been collected; status is null when waitpid
// could not tell how it ended.
void EndJob(Batch *batch, ActiveJob *run, const int *status) {
    const BatchJob &job = batch->jobs[run->index];
    JobOutcome outcome;
    outcome.result = JOB_FAILED;
    outcome.output = ReadCapture(run->captureFd);
    outcome.timedOut = run->timedOut;
    outcome.staleRemoved = run->staleRemoved;
    if (run->inProcess) {
        outcome.engineNotes = run->inProcess->result.notes;
        outcome.failure = run->inProcess->result.failure;
    }
    close(run->captureFd);
    if (status == nullptr) {
        outcome.note = "cannot wait for preluxa (process " + std::to_string(run->pid) +
                       "): " + std::strerror(errno) + "; ";
    } else if (WIFEXITED(*status)) {
        outcome.exitStatus = WEXITSTATUS(*status);
    } else if (WIFSIGNALED(*status)) {
        outcome.signal = WTERMSIG(*status);
    }
    if (run->timedOut) {
        outcome.note = "timed out after " + std::to_string(batch->settings.timeoutSeconds) + " s; ";
    }
    const std::string &key = batch->fileKeys[run->index];
    // A run that was told to end never replaces the file, whatever its status.
    if (outcome.exitStatus == 0 && !run->termSent && LaterJobForTheFile(*batch, run->index)) {
        // The next job for the file goes on from this one's new file.
        if (!CountFile(run->file.temp, job.function, &outcome.newFile)) {
            outcome.newFile = FileCount{};
        }
        outcome.handedOn = true;
        outcome.result = JOB_OK;
        batch->chains[key].handedOn = run->file;
    } else if (outcome.exitStatus == 0 && !run->termSent && batch->settings.dryRun) {
        DryRunResult dry = DryRunJobFile(job, batch->settings.guard, batch->chains[key].created,
                                         batch->settings.utf8, &run->file);
        outcome.dryRun = true;
        outcome.newFile = dry.check.newFile;
        outcome.oldFile = dry.check.oldFile;
        outcome.diffSummary = dry.summary;
        outcome.differences = dry.differences;
        outcome.note = dry.note;
        outcome.wouldChange = dry.changed;
        if (dry.check.reason.empty()) {
            outcome.result = JOB_OK;
        }
        EndChain(batch, key);
    } else if (outcome.exitStatus == 0 && !run->termSent) {
        // Compared before the commit: the target is replaced by it.
        outcome.changes = run->inProcess && run->inProcess->changes
                              ? std::move(*run->inProcess->changes)
                              : CompareJobFile(job, run->file);
        CommitResult commit =
            PrepareCommit(job, batch->settings.guard, batch->chains[key].created, run->file);
        if (commit.reason.empty() && commit.change != TARGET_UNCHANGED && batch->settings.record) {
            // On record before it reaches the target.
            JobOutcome pending = outcome;
            pending.result = JOB_OK;
            pending.newFile = commit.newFile;
            pending.oldFile = commit.oldFile;
            pending.target = commit.oldFile.bytes >= 0 ? TARGET_REPLACED : TARGET_CREATED;
            pending.seconds = SecondsSince(run->start);
            std::string unrecorded = batch->settings.record(run->index, pending, &run->file);
            if (!unrecorded.empty()) {
                commit.reason = unrecorded + "; " + TargetKeptText(job.path);
            }
        }
        FinishCommit(&run->file, &commit);
        outcome.note = commit.reason;
        outcome.target = commit.change;
        outcome.newFile = commit.newFile;
        outcome.oldFile = commit.oldFile;
        if (commit.reason.empty()) {
            outcome.result = JOB_OK;
        }
        EndChain(batch, key);
    } else {
        DiscardJobFile(&run->file);
        outcome.note += TargetKeptText(job.path);
        EndChain(batch, key);
    }
    outcome.seconds = SecondsSince(run->start);
    Finish(batch, run->index, std::move(outcome));
}

// Collects every preluxa process that has ended. Whatever it left in its
// process group is killed first, while the zombie still holds the group's
// number, so no other process can have been given it.
void ReapJobs(Batch *batch) {
    for (size_t i = 0; i < batch->active.size();) {
        ActiveJob &run = batch->active[i];
        if (run.running && run.inProcess) {
            if (!run.inProcess->ended) {
                ++i;
                continue;
            }
            run.inProcess->thread.join();
            int status = W_EXITCODE(run.inProcess->result.exitStatus, 0);
            ActiveJob ended = std::move(run);
            batch->active.erase(batch->active.begin() + static_cast<long>(i));
            EndJob(batch, &ended, &status);
            continue;
        }
        siginfo_t info = {};
        if (!run.running ||
            waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == 0) {
            ++i;
            continue;
        }
        kill(-run.pid, SIGKILL);
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(run.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        ActiveJob ended = std::move(run);
        batch->active.erase(batch->active.begin() + static_cast<long>(i));
        EndJob(batch, &ended, pid == ended.pid ? &status : nullptr);
    }
}

void Terminate(Batch *batch, ActiveJob *run) {
    if (!run->termSent && run->inProcess) {
        // A thread cannot be killed: its connection is cut, so its next read
        // fails and the job ends as a lost connection.
        batch->settings.interrupt();
        run->termSent = true;
        run->killSent = true;
        run->termTime = Clock::now();
        return;
    }
    if (!run->termSent) {
        kill(-run->pid, SIGTERM);
        run->termSent = true;
        run->termTime = Clock::now();
    }
}

// Ends the lock waits and runs that took longer than the timeout, and kills
// the runs that outlived their grace after SIGTERM.
void EnforceDeadlines(Batch *batch) {
    const auto timeout = std::chrono::seconds(batch->settings.timeoutSeconds);
    const auto grace = std::chrono::seconds(kKillGraceSeconds);
    Clock::time_point now = Clock::now();
    for (size_t i = 0; i < batch->active.size();) {
        ActiveJob &run = batch->active[i];
        bool overdue = batch->settings.timeoutSeconds > 0 && now - run.phaseStart >= timeout;
        if (!run.running && overdue) {
            const BatchJob &job = batch->jobs[run.index];
            Finish(batch, run.index,
                   NotedOutcome(JOB_FAILED,
                                "waited " + std::to_string(batch->settings.timeoutSeconds) +
                                    " s for the lock " + Quoted(job.path + ".lock") +
                                    ", held by another run; " + TargetKeptText(job.path),
                                run.start));
            batch->active.erase(batch->active.begin() + static_cast<long>(i));
            continue;
        }
        if (run.running && overdue && !run.termSent) {
            run.timedOut = true;
            Terminate(batch, &run);
        }
        if (run.running && run.termSent && !run.killSent && now - run.termTime >= grace) {
            kill(-run.pid, SIGKILL);
            run.killSent = true;
        }
        ++i;
    }
}

// How long the batch may wait for a signal before a deadline or a lock retry.
timespec NextWait(const Batch &batch) {
    Clock::time_point now = Clock::now();
    Clock::time_point wake = now + std::chrono::seconds(60);
    const auto timeout = std::chrono::seconds(batch.settings.timeoutSeconds);
    for (const ActiveJob &run : batch.active) {
        if (!run.running) {
            wake = std::min(wake, now + kLockRetry);
        } else if (!run.termSent && batch.settings.timeoutSeconds > 0) {
            wake = std::min(wake, run.phaseStart + timeout);
        } else if (run.termSent && !run.killSent) {
            wake = std::min(wake, run.termTime + std::chrono::seconds(kKillGraceSeconds));
        }
    }
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now);
    wait = std::max(wait, std::chrono::nanoseconds(std::chrono::milliseconds(1)));
    return {static_cast<time_t>(wait.count() / 1000000000),
            static_cast<long>(wait.count() % 1000000000)};
}

// Jobs that may run at the same time: preluxa processes, or threads of this
// process.
int Workers(const BatchSettings &settings) {
    return settings.workers;
}

// Takes up the waiting jobs that may run now, in job order, while workers
// are free; skips those that cannot run any more.
void StartJobs(Batch *batch) {
    std::set<std::string> busyFiles; // files of earlier jobs not yet done
    for (size_t index = 0; index < batch->jobs.size(); ++index) {
        const std::string &key = batch->fileKeys[index];
        if (batch->states[index] == JOB_WAITING && busyFiles.count(key) == 0) {
            const BatchJob &job = batch->jobs[index];
            auto failure = batch->failedJobOfFile.find(key);
            if (batch->outcome.stopSignal != 0) {
                Finish(batch, index,
                       NotedOutcome(JOB_SKIPPED,
                                    "not started: the batch was stopped by signal " +
                                        std::to_string(batch->outcome.stopSignal),
                                    Clock::now()));
            } else if (IsAppendJob(job) && failure != batch->failedJobOfFile.end()) {
                Finish(batch, index,
                       NotedOutcome(JOB_SKIPPED,
                                    "not started: job " + std::to_string(failure->second) +
                                        " for the same file failed; " +
                                        TargetKeptText(job.path),
                                    Clock::now()));
            } else if (batch->active.size() < static_cast<size_t>(Workers(batch->settings))) {
                TakeUp(batch, index);
            }
        }
        if (batch->states[index] != JOB_DONE) {
            busyFiles.insert(key);
        }
    }
}

// Ends the running jobs and gives up the lock waits.
void StopJobs(Batch *batch, int signal) {
    if (batch->outcome.stopSignal == 0) {
        batch->outcome.stopSignal = signal;
    }
    for (size_t i = 0; i < batch->active.size();) {
        ActiveJob &run = batch->active[i];
        if (run.running) {
            Terminate(batch, &run);
            ++i;
            continue;
        }
        Finish(
            batch, run.index,
            NotedOutcome(JOB_SKIPPED,
                         "not started: the batch was stopped by signal " + std::to_string(signal),
                         run.start));
        batch->active.erase(batch->active.begin() + static_cast<long>(i));
    }
}

sigset_t BatchSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kBatchSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

} // namespace

void BlockBatchSignals() {
    sigset_t set = BatchSignalSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

BatchOutcome RunBatchJobs(const std::vector<BatchJob> &jobs, const BatchSettings &settings) {
    Clock::time_point start = Clock::now();
    Batch batch{.jobs = jobs,
                .settings = settings,
                .fileKeys = {},
                .states = std::vector<JobState>(jobs.size(), JOB_WAITING),
                .failedJobOfFile = {},
                .active = {},
                .chains = {},
                .outcome = {}};
    batch.outcome.jobs.resize(jobs.size());
    for (const BatchJob &job : jobs) {
        batch.fileKeys.push_back(FileKey(job.path));
    }

    const sigset_t wanted = BatchSignalSet();
    while (true) {
        RetryLocks(&batch);
        StartJobs(&batch);
        EnforceDeadlines(&batch);
        if (batch.active.empty()) {
            break;
        }
        timespec wait = NextWait(batch);
        int signal = sigtimedwait(&wanted, nullptr, &wait);
        if (signal == SIGCHLD) {
            ReapJobs(&batch);
        } else if (signal > 0) {
            StopJobs(&batch, signal);
        }
    }

    // Chains a stop signal cut short: their target stays as it was.
    while (!batch.chains.empty()) {
        EndChain(&batch, batch.chains.begin()->first);
    }

    const BatchOutcome &outcome = batch.outcome;
    bool allOk = outcome.ok == static_cast<int>(jobs.size());
    std::FILE *out = settings.quiet ? (allOk ? nullptr : settings.err) : settings.out;
    // The night's access changes, above the total line, which stays last.
    NightAccess access = CountNightAccess(jobs, NightChanges(outcome.jobs));
    if (!settings.quiet && !settings.dryRun && access.counted) {
        std::fprintf(settings.out, "%s\n", NightAccessLine(access).c_str());
    }
    if (out != nullptr) {
        PrintBatchTotal(out, static_cast<int>(jobs.size()), outcome.ok, outcome.failed,
                        outcome.skipped, SecondsSince(start));
        std::fflush(out);
    }
    return std::move(batch.outcome);
}
