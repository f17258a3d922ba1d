#include "tools/batch/installation_run.h"

#include "common/console.h"
#include "db/db.h"
#include "run/run.h"
#include "tools/batch/statement_cache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

enum ConnectionState { NOT_CONNECTED, CONNECTED, CONNECT_FAILED };

struct Run {
    ConnectionState state = NOT_CONNECTED;
    std::string connectOutput; // console output of the failed connection
    Clock::time_point connected;
    long statementsBefore = 0;
    const std::vector<BatchJob> *jobs = nullptr; // the batch's, to look ahead
};

Run Current;
std::mutex ConnectLock; // held while the first job connects (no ConnectBeforeJobs)
std::atomic<bool> Interrupted{false}; // InterruptInstallationRun was called, from another thread

// Points the calling thread's console at the capture for the job's
// lifetime: standard output's lines buffered, standard error's written at
// once, both into the one file, as preluxa's are when the batch starts it.
class CapturedConsole {
  public:
    explicit CapturedConsole(int captureFd) {
        out_ = OpenStream(captureFd);
        err_ = OpenStream(captureFd);
        if (err_ != nullptr) {
            std::setvbuf(err_, nullptr, _IONBF, 0);
        }
        if (ok()) {
            SetConsole(out_, err_);
        }
    }
    ~CapturedConsole() {
        SetConsole(nullptr, nullptr);
        for (std::FILE *stream : {out_, err_}) {
            if (stream != nullptr) {
                std::fclose(stream);
            }
        }
    }
    CapturedConsole(const CapturedConsole &) = delete;
    CapturedConsole &operator=(const CapturedConsole &) = delete;

    // Whether the capture could be opened; the job must not run otherwise,
    // or its lines would go to the batch's own output.
    bool ok() const { return out_ != nullptr && err_ != nullptr; }

  private:
    static std::FILE *OpenStream(int fd) {
        int copy = dup(fd);
        if (copy < 0) {
            return nullptr;
        }
        std::FILE *stream = fdopen(copy, "w");
        if (stream == nullptr) {
            close(copy);
        }
        return stream;
    }

    std::FILE *out_;
    std::FILE *err_;
};

// The run goes on with the connection just made.
void TakeConnection() {
    Current.state = CONNECTED;
    Current.connected = Clock::now();
}

// Connects at the first job, its console output captured with the job's;
// on failure the output is kept for every job.
void Connect(int captureFd) {
    off_t before = lseek(captureFd, 0, SEEK_CUR);
    Current.statementsBefore = DbStatementsSent();
    int status = -1;
    {
        CapturedConsole console(captureFd);
        if (console.ok()) {
            status = ConnectForRun();
        }
    }
    if (status == 0) {
        TakeConnection();
        return;
    }
    Current.state = CONNECT_FAILED;
    off_t after = lseek(captureFd, 0, SEEK_CUR);
    if (before >= 0 && after > before) {
        Current.connectOutput.resize(static_cast<size_t>(after - before));
        ssize_t read = pread(captureFd, Current.connectOutput.data(),
                             Current.connectOutput.size(), before);
        Current.connectOutput.resize(read > 0 ? static_cast<size_t>(read) : 0);
    }
}

// What failed in a job that ended with 255, as the reason says it in place
// of an exit status of preluxa, which did not run. The generator's own lines
// tell the rest.
std::string FailureCause() {
    if (Interrupted) {
        return "the run's connection was cut: a job timed out or the batch was stopped";
    }
    if (Current.state == CONNECT_FAILED) {
        return "the run could not connect to the database";
    }
    if (DbLostConnection() != 0) {
        return std::string("the connection to the database was lost: ") + DbLostConnectionText();
    }
    if (DbFailedStatement() != 0) {
        return std::string("a statement failed on the server: ") + DbFailedStatementText();
    }
    return "the generator's run ended with status 255";
}

InProcessResult Failed() {
    InProcessResult result;
    result.failure = FailureCause();
    return result;
}

// Everything written to a capture file.
std::string CapturedText(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    ssize_t count;
    while ((count = pread(fd, buffer, sizeof buffer, offset)) > 0 ||
           (count < 0 && errno == EINTR)) {
        if (count > 0) {
            text.append(buffer, static_cast<size_t>(count));
            offset += count;
        }
    }
    return text;
}

// How often the wait for the connection looks for a stop signal.
constexpr auto kConnectPoll = std::chrono::milliseconds(50);

} // namespace

RunConnection ConnectBeforeJobs(int timeoutSeconds, bool keep) {
    RunConnection result;
    int captureFd = memfd_create("preluxa-connect", MFD_CLOEXEC);
    if (captureFd < 0) {
        result.failure =
            std::string("cannot capture the connection's output: ") + std::strerror(errno);
        return result;
    }
    Current.statementsBefore = DbStatementsSent();
    std::atomic<bool> ended{false};
    int status = -1;
    std::string errorText; // the library's, kept by the thread it belongs to
    // In a thread, so that this one can cut a connection that does not answer.
    std::thread connecting([&status, &ended, &errorText, captureFd] {
        {
            CapturedConsole console(captureFd);
            if (console.ok()) {
                status = ConnectForRun();
                errorText = DbErrorText();
            } else {
                errorText = std::string("cannot capture the connection's output: ") +
                            std::strerror(errno);
            }
        }
        ended = true;
    });
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stops, signal);
    }
    const auto start = Clock::now();
    bool timedOut = false;
    bool cut = false;
    while (!ended) {
        timespec slice = {0, std::chrono::nanoseconds(kConnectPoll).count()};
        int signal = sigtimedwait(&stops, nullptr, &slice);
        if (signal > 0 && result.stopSignal == 0) {
            result.stopSignal = signal;
        }
        timedOut = timedOut || (timeoutSeconds > 0 &&
                                Clock::now() - start >= std::chrono::seconds(timeoutSeconds));
        if (!cut && (timedOut || result.stopSignal != 0)) {
            DbInterrupt();
            cut = true;
        }
    }
    connecting.join();
    result.output = CapturedText(captureFd);
    close(captureFd);
    result.connected = status == 0 && !cut && result.stopSignal == 0;
    if (result.connected && keep) {
        TakeConnection();
        return result;
    }
    if (status == 0) {
        DbDisconnect();
    }
    if (result.connected || result.stopSignal != 0) {
        return result;
    }
    if (timedOut) {
        result.failure = "the database did not answer within --timeout (" +
                         std::to_string(timeoutSeconds) + " s)";
    } else if (!errorText.empty()) {
        result.failure = "cannot connect to the database: " + errorText;
    } else {
        result.failure = std::string("cannot take the login from the configuration file '") +
                         kConfigPath + "'";
    }
    return result;
}

void StartInstallationRun(const std::vector<BatchJob> *jobs) {
    Current = Run{};
    Current.jobs = jobs;
    Interrupted = false;
    DbClearInterrupt();
    StartStatementCache();
    if (jobs != nullptr) {
        std::vector<std::string> terminals;
        for (const BatchJob &job : *jobs) {
            terminals.push_back(job.terminal);
        }
        SetCachedJobOrder(terminals);
    }
}

void StartInstallationJob(const BatchJob &job) {
    // The terminal of the jobs after this terminal's, and their functions.
    std::string next;
    std::set<std::string> functions;
    const std::vector<BatchJob> *jobs = Current.jobs;
    if (jobs != nullptr && !jobs->empty() && &job >= jobs->data() &&
        &job < jobs->data() + jobs->size()) {
        for (size_t i = static_cast<size_t>(&job - jobs->data()) + 1; i < jobs->size(); ++i) {
            const BatchJob &later = (*jobs)[i];
            if (next.empty() && later.terminal != job.terminal) {
                next = later.terminal;
            }
            if (!next.empty()) {
                if (later.terminal != next) {
                    break;
                }
                functions.insert(later.function);
            }
        }
    }
    StartCachedJob(job.terminal, next, functions);
}

InProcessResult RunInstallationJob(const BatchJob &job, const std::string &temp, int captureFd) {
    {
        // Jobs that start together connect once: the others wait for it.
        std::lock_guard<std::mutex> lock(ConnectLock);
        if (Current.state == NOT_CONNECTED) {
            Connect(captureFd);
            if (Current.state == CONNECT_FAILED) {
                return Failed();
            }
        }
    }
    if (Current.state == CONNECT_FAILED) {
        const std::string &text = Current.connectOutput;
        size_t written = 0;
        while (written < text.size()) {
            ssize_t count = write(captureFd, text.data() + written, text.size() - written);
            if (count <= 0) {
                break;
            }
            written += static_cast<size_t>(count);
        }
        return Failed();
    }
    InProcessResult result;
    BeginCachedJob();
    int status = -1;
    {
        CapturedConsole console(captureFd);
        if (!console.ok()) {
            result.failure =
                std::string("cannot capture the job's output: ") + std::strerror(errno);
            EndCachedJob(job.terminal, job.function);
            return result;
        }
        status = RunDownloadJob(job.function.c_str(), job.terminal.c_str(), temp.c_str(),
                                !job.mode.empty() && job.mode[0] == '1');
    }
    if (status == 0) {
        result.exitStatus = 0;
    } else {
        result.failure = FailureCause();
    }
    result.notes = CachedJobNotes();
    EndCachedJob(job.terminal, job.function);
    return result;
}

void InterruptInstallationRun() {
    Interrupted = true;
    DbInterrupt();
}

InstallationTotals EndInstallationRun() {
    InstallationTotals totals;
    StopStatementCache();
    if (Current.state == CONNECTED) {
        totals.connected = true;
        DbDisconnect();
        totals.transactionSeconds =
            std::chrono::duration<double>(Clock::now() - Current.connected).count();
        totals.statements = DbStatementsSent() - Current.statementsBefore;
    }
    Current = Run{};
    return totals;
}
