// preluxa-ini reading "-" from a terminal: the password is not echoed, and
// the terminal gets its echo back however the program ends. The program runs
// on a pseudo-terminal whose other end the test types into and reads.
#include "run/config.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One program run on a pseudo-terminal. The test keeps its own descriptor
// of the terminal side, so the terminal's settings outlive the program and
// show what it left behind.
class TerminalRun {
  public:
    // Opens the pseudo-terminal; false when the system has none to give.
    bool Open() {
        return openpty(&master_, &terminal_, nullptr, nullptr, nullptr) == 0;
    }

    // Starts preluxa-ini with `args` on the terminal.
    bool Start(const std::vector<std::string> &args, const std::string &cwd) {
        pid_ = fork();
        if (pid_ == 0) {
            // The terminal becomes the program's controlling terminal, so a
            // typed Ctrl-C reaches it as SIGINT.
            setsid();
            ioctl(terminal_, TIOCSCTTY, 0);
            dup2(terminal_, STDIN_FILENO);
            dup2(terminal_, STDOUT_FILENO);
            dup2(terminal_, STDERR_FILENO);
            close(master_);
            if (chdir(cwd.c_str()) != 0) {
                _exit(126);
            }
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>(PRELUXA_INI_BINARY));
            for (const std::string &arg : args) {
                argv.push_back(const_cast<char *>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(PRELUXA_INI_BINARY, argv.data());
            _exit(127);
        }
        return pid_ > 0;
    }

    ~TerminalRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            close(master_);
        }
        if (terminal_ >= 0) {
            close(terminal_);
        }
    }

    // Reads what the program shows until `text` appears; false after 10 s.
    bool WaitFor(const std::string &text) {
        Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        while (shown_.find(text) == std::string::npos) {
            if (Clock::now() > end || !ReadSome(100)) {
                return shown_.find(text) != std::string::npos;
            }
        }
        return true;
    }

    void Type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits for the end of the program and reads what it showed last.
    // Returns its wait status, or -1 after 10 s.
    int Wait() {
        Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (Clock::now() < end) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                ended_ = true;
                while (ReadSome(50)) {
                }
                return status;
            }
            ReadSome(50);
        }
        return -1;
    }

    bool EchoOn() const {
        termios settings;
        return tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    const std::string &shown() const {
        return shown_;
    }

  private:
    // Reads what is there within `milliseconds`; false when nothing came.
    bool ReadSome(int milliseconds) {
        pollfd fd = {master_, POLLIN, 0};
        if (poll(&fd, 1, milliseconds) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        shown_.append(buffer, static_cast<size_t>(count));
        return true;
    }

    int master_ = -1;
    int terminal_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string shown_;
};

// How a typed password ends: Enter, Ctrl-D (end of input) or Ctrl-C; and a
// value that is not a password, which is echoed as typed.
TEST(ConfigToolTerminal, PasswordIsNotEchoedAndEchoComesBack) {
    struct Case {
        const char *name;
        std::vector<std::string> args; // the file name is inserted after the command
        const char *prompt;
        const char *typed;
        bool signalled; // ended by SIGINT, else exit status 0 or 1
        int exitStatus;
        bool echoed;        // the typed text appears on the terminal
        const char *stored; // the LOGIN or PASS value in the file afterwards, null: no file
    };
    const Case kCases[] = {
        {"password typed",
         {"write", "admin", "-", "localhost", "orvadat"},
         "PASSWORD: ",
         "geheim-typed\r",
         false,
         0,
         false,
         "geheim-typed"},
        {"end of input",
         {"write", "admin", "-", "localhost", "orvadat"},
         "PASSWORD: ",
         "\x04",
         false,
         1,
         false,
         nullptr},
        {"Ctrl-C",
         {"write", "admin", "-", "localhost", "orvadat"},
         "PASSWORD: ",
         "geh\x03",
         true,
         0,
         false,
         nullptr},
        {"login, not a password",
         {"write", "-", "geheim", "localhost", "orvadat"},
         "LOGIN: ",
         "admin-typed\r",
         false,
         0,
         true,
         "admin-typed"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, dir / "querandol.ini");
        TerminalRun run;
        if (!run.Open()) {
            GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
        }
        ASSERT_TRUE(run.Start(args, dir.path()));
        ASSERT_TRUE(run.EchoOn());
        ASSERT_TRUE(run.WaitFor(c.prompt)) << run.shown();
        run.Type(c.typed);
        int status = run.Wait();
        ASSERT_NE(status, -1) << "the program did not end; it showed: " << run.shown();
        if (c.signalled) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitStatus)
                << status << " " << run.shown();
        }
        std::string typedText = std::string(c.typed).substr(0, 3);
        EXPECT_EQ(run.shown().find(typedText) != std::string::npos, c.echoed) << run.shown();
        EXPECT_TRUE(run.EchoOn()) << "the terminal was left without echo";
        std::string path = dir / "querandol.ini";
        if (c.stored == nullptr) {
            EXPECT_FALSE(FileExists(path));
        } else {
            const char *key = c.echoed ? "LOGIN" : "PASS";
            EXPECT_EQ(ReadConfigValue("", key, 0, path.c_str()), CONFIG_FOUND);
            EXPECT_STREQ(ConfigValue, c.stored);
        }
    }
}

} // namespace
