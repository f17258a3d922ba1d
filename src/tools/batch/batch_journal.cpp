#include "tools/batch/batch_journal.h"

#include "tools/batch/batch_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a journal replaced under our hands is opened anew.
constexpr int kOpenAttempts = 100;

std::string Failure(const char *what, const std::string &path) {
    return std::string(what) + " the journal " + Quoted(path) + ": " + std::strerror(errno);
}

// Opens the journal and takes its lock; returns the descriptor, or -1 with
// the reason.
int OpenLockedJournal(const std::string &path, std::string *reason) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0640);
        if (fd < 0) {
            *reason = Failure("cannot open", path);
            return -1;
        }
        struct stat held;
        if (fstat(fd, &held) != 0) {
            *reason = Failure("cannot read", path);
            close(fd);
            return -1;
        }
        if (!S_ISREG(held.st_mode)) {
            *reason = "cannot use the journal " + Quoted(path) + ": not a regular file";
            close(fd);
            return -1;
        }
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            *reason = Failure("cannot lock", path);
            close(fd);
            return -1;
        }
        // Renamed away while we waited: the lines belong in the new file.
        struct stat named;
        if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            return fd;
        }
        close(fd);
    }
    errno = EAGAIN;
    *reason = Failure("cannot lock", path) + " (it keeps being replaced)";
    return -1;
}

} // namespace

std::string AppendJournal(const std::string &path, const std::vector<std::string> &lines) {
    std::string reason;
    int fd = OpenLockedJournal(path, &reason);
    if (fd < 0) {
        return reason;
    }
    for (const std::string &line : lines) {
        ssize_t written;
        // One write per line: with O_APPEND the line lands whole at the end.
        while ((written = write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
        }
        if (written != static_cast<ssize_t>(line.size())) {
            if (written >= 0) {
                errno = ENOSPC;
            }
            reason = Failure("cannot write to", path);
            break;
        }
    }
    // On disk before the lock goes: the next night reads what this one wrote.
    if (reason.empty() && fdatasync(fd) != 0) {
        reason = Failure("cannot sync", path);
    }
    if (close(fd) != 0 && reason.empty()) {
        reason = Failure("cannot write to", path);
    }
    return reason;
}
