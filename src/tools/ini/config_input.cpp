#include "tools/ini/config_input.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// The signals that end the program while it waits for a hidden value; the
// terminal gets its echo back before the default action ends the process.
constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kRestoringSignals / sizeof kRestoringSignals[0];

// What the signal handler restores; set only while echo is off.
volatile sig_atomic_t gHiddenFd = -1;
termios gSavedSettings;

extern "C" void RestoreEchoAndEnd(int signal) {
    int fd = gHiddenFd;
    if (fd >= 0) {
        tcsetattr(fd, TCSANOW, &gSavedSettings);
    }
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(signal, &defaults, nullptr);
    // Delivered with the default action once the handler returns.
    raise(signal);
}

// Echo off for the lifetime of the object; restored by the destructor or,
// if a signal ends the program first, by RestoreEchoAndEnd.
class HiddenInput {
  public:
    explicit HiddenInput(int fd) {
        if (tcgetattr(fd, &gSavedSettings) != 0) {
            return;
        }
        for (size_t i = 0; i < kSignalCount; ++i) {
            struct sigaction handler = {};
            handler.sa_handler = RestoreEchoAndEnd;
            sigemptyset(&handler.sa_mask);
            installed_[i] = sigaction(kRestoringSignals[i], &handler, &previous_[i]) == 0;
            // A signal the caller ignores (nohup) stays ignored.
            if (installed_[i] && previous_[i].sa_handler == SIG_IGN) {
                sigaction(kRestoringSignals[i], &previous_[i], nullptr);
                installed_[i] = false;
            }
        }
        termios quiet = gSavedSettings;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        // The saved settings are complete before the handler may use them.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        gHiddenFd = fd;
        // TCSAFLUSH: nothing typed before the prompt is taken as the value.
        if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
            gHiddenFd = -1;
        }
        fd_ = fd;
    }
    ~HiddenInput() {
        if (gHiddenFd >= 0) {
            tcsetattr(fd_, TCSANOW, &gSavedSettings);
            gHiddenFd = -1;
        }
        for (size_t i = 0; i < kSignalCount; ++i) {
            if (installed_[i]) {
                sigaction(kRestoringSignals[i], &previous_[i], nullptr);
            }
        }
    }
    HiddenInput(const HiddenInput &) = delete;
    HiddenInput &operator=(const HiddenInput &) = delete;

  private:
    int fd_ = -1;
    bool installed_[kSignalCount] = {};
    struct sigaction previous_[kSignalCount] = {};
};

enum LineResult { LINE_READ, LINE_END, LINE_ZERO_BYTE, LINE_TOO_LONG, LINE_ERROR };

LineResult ReadLine(std::FILE *in, char *value, size_t capacity) {
    size_t length = 0;
    int any = 0;
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        any = 1;
        if (c == '\n') {
            break;
        }
        if (c == '\0') {
            return LINE_ZERO_BYTE;
        }
        if (length + 1 >= capacity) {
            return LINE_TOO_LONG;
        }
        value[length++] = static_cast<char>(c);
    }
    if (c == EOF && std::ferror(in)) {
        return LINE_ERROR;
    }
    if (!any) {
        return LINE_END;
    }
    if (length > 0 && value[length - 1] == '\r') {
        --length;
    }
    value[length] = '\0';
    return LINE_READ;
}

} // namespace

int ReadInputValue(std::FILE *in, const char *name, bool hidden, char *value, size_t capacity,
                   std::FILE *err) {
    value[0] = '\0';
    int fd = fileno(in);
    bool terminal = fd >= 0 && isatty(fd);
    LineResult result;
    int readError = 0;
    if (terminal && hidden) {
        HiddenInput quiet(fd);
        std::fprintf(err, "%s: ", name);
        std::fflush(err);
        result = ReadLine(in, value, capacity);
        readError = errno;
        // The Enter that ended the value was not echoed either.
        std::fputc('\n', err);
    } else {
        if (terminal) {
            std::fprintf(err, "%s: ", name);
            std::fflush(err);
        }
        result = ReadLine(in, value, capacity);
        readError = errno;
    }
    switch (result) {
    case LINE_READ:
        return 1;
    case LINE_END:
        std::fprintf(err, "preluxa-ini: cannot read '%s' from standard input: end of input\n",
                     name);
        break;
    case LINE_ZERO_BYTE:
        std::fprintf(err, "preluxa-ini: cannot read '%s' from standard input: a zero byte\n", name);
        break;
    case LINE_TOO_LONG:
        std::fprintf(err,
                     "preluxa-ini: cannot read '%s' from standard input: longer than %zu "
                     "characters\n",
                     name, capacity - 1);
        break;
    case LINE_ERROR:
        std::fprintf(err, "preluxa-ini: cannot read '%s' from standard input: %s\n", name,
                     std::strerror(readError));
        break;
    }
    value[0] = '\0';
    return 0;
}
