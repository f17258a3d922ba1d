#include "tools/batch/installation_run.h"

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
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

enum ConnectionState { NOT_CONNECTED, CONNECTED, CONNECT_FAILED };

struct Run {
    ConnectionState state = NOT_CONNECTED;
    std::string connectOutput; // console output of the failed connection
    Clock::time_point connected;
    long statementsBefore = 0;
};

Run Current;
std::atomic<bool> Interrupted{false}; // InterruptInstallationRun was called, from another thread

// Points standard output and error at the capture for the job's lifetime,
// as preluxa's are when the batch starts it.
class CapturedConsole {
  public:
    explicit CapturedConsole(int captureFd) {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        dup2(captureFd, STDOUT_FILENO);
        dup2(captureFd, STDERR_FILENO);
    }
    ~CapturedConsole() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
    }
    CapturedConsole(const CapturedConsole &) = delete;
    CapturedConsole &operator=(const CapturedConsole &) = delete;

  private:
    int savedOut_;
    int savedErr_;
};

// The run goes on with the connection just made.
void TakeConnection() {
    Current.state = CONNECTED;
    Current.connected = Clock::now();
    StartStatementCache();
}

// Connects at the first job, its console output captured with the job's;
// on failure the output is kept for every job.
void Connect(int captureFd) {
    off_t before = lseek(captureFd, 0, SEEK_CUR);
    Current.statementsBefore = DbStatementsSent();
    int status;
    {
        CapturedConsole console(captureFd);
        status = ConnectForRun();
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
    // In a thread, so that this one can cut a connection that does not answer.
    std::thread connecting([&status, &ended, captureFd] {
        CapturedConsole console(captureFd);
        status = ConnectForRun();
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
    } else if (DbErrorText()[0] != '\0') {
        result.failure = std::string("cannot connect to the database: ") + DbErrorText();
    } else {
        result.failure = std::string("cannot take the login from the configuration file '") +
                         kConfigPath + "'";
    }
    return result;
}

void StartInstallationRun() {
    Current = Run{};
    Interrupted = false;
    DbClearInterrupt();
}

InProcessResult RunInstallationJob(const BatchJob &job, const std::string &temp, int captureFd) {
    if (Current.state == NOT_CONNECTED) {
        Connect(captureFd);
        if (Current.state == CONNECT_FAILED) {
            return Failed();
        }
    } else if (Current.state == CONNECT_FAILED) {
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
    BeginCachedJob(job.terminal);
    int status;
    {
        CapturedConsole console(captureFd);
        status = RunDownloadJob(job.function.c_str(), job.terminal.c_str(), temp.c_str(),
                                !job.mode.empty() && job.mode[0] == '1');
    }
    InProcessResult result;
    if (status == 0) {
        result.exitStatus = 0;
    } else {
        result.failure = FailureCause();
    }
    result.notes = CachedJobNotes();
    return result;
}

void InterruptInstallationRun() {
    Interrupted = true;
    DbInterrupt();
}

InstallationTotals EndInstallationRun() {
    InstallationTotals totals;
    if (Current.state == CONNECTED) {
        totals.connected = true;
        StopStatementCache();
        DbDisconnect();
        totals.transactionSeconds =
            std::chrono::duration<double>(Clock::now() - Current.connected).count();
        totals.statements = DbStatementsSent() - Current.statementsBefore;
    }
    Current = Run{};
    return totals;
}
