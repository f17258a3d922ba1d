#include "tools/batch/batch_files.h"

#include "shared/file_layouts.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTempInfix[] = ".tmp.";
constexpr char kLockSuffix[] = ".lock";

std::string ErrnoText() {
    return std::strerror(errno);
}

// Writes all of data to fd. Returns false with errno set.
bool WriteAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Reads up to size bytes. Returns the count, 0 at the end, -1 with errno set.
ssize_t ReadSome(int fd, char *buffer, size_t size) {
    while (true) {
        ssize_t count = read(fd, buffer, size);
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

// Copies everything from one descriptor to the other. Returns false with
// errno set.
bool CopyAll(int from, int to) {
    char buffer[65536];
    while (true) {
        ssize_t count = ReadSome(from, buffer, sizeof buffer);
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        if (!WriteAll(to, buffer, static_cast<size_t>(count))) {
            return false;
        }
    }
}

bool SyncPath(const std::string &path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool synced = fsync(fd) == 0;
    int saved = errno;
    close(fd);
    errno = saved;
    return synced;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The directory part of path as written, with its slash ("" for none), so
// that a file beside path is spelled like path.
std::string PrefixOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Fills the new temporary file: the target's permissions (newTargetMode
// when there is none), and for an append job the content of source (the
// target when empty). Returns an empty text or the reason.
std::string FillTempFile(const BatchJob &job, const std::string &source, mode_t newTargetMode,
                         int tempFd, const std::string &temp) {
    struct stat info;
    bool targetExists = stat(job.path.c_str(), &info) == 0;
    if (!targetExists && errno != ENOENT) {
        return "cannot read " + Quoted(job.path) + ": " + ErrnoText();
    }
    // Checked before opening: opening a FIFO would wait for a writer.
    if (targetExists && !S_ISREG(info.st_mode)) {
        return Quoted(job.path) + " is not a regular file";
    }
    mode_t mode = targetExists ? info.st_mode & 07777 : newTargetMode;
    if (fchmod(tempFd, mode) != 0) {
        return "cannot set the permissions of " + Quoted(temp) + ": " + ErrnoText();
    }
    const std::string &from = source.empty() ? job.path : source;
    if (!IsAppendJob(job) || (source.empty() && !targetExists)) {
        return ""; // a new file, or no previous one: preluxa starts an empty one
    }
    int fromFd = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fromFd < 0) {
        return "cannot open " + Quoted(from) + ": " + ErrnoText();
    }
    std::string reason;
    if (!CopyAll(fromFd, tempFd)) {
        reason = "cannot copy " + Quoted(from) + " to " + Quoted(temp) + ": " + ErrnoText();
    }
    close(fromFd);
    return reason;
}

// The lines ending in CR LF of an open file.
bool CountLines(int fd, long long *lines) {
    char buffer[65536];
    bool afterCr = false;
    *lines = 0;
    while (true) {
        ssize_t count = ReadSome(fd, buffer, sizeof buffer);
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        for (ssize_t i = 0; i < count; ++i) {
            if (buffer[i] == '\n' && afterCr) {
                ++*lines;
            }
            afterCr = buffer[i] == '\r';
        }
    }
}

// The process id in a temporary file name "<base>.tmp.<pid>.<n>" of the
// target whose file name is base, or 0 when name is no such name.
pid_t TempFileProcess(const std::string &name, const std::string &base) {
    std::string prefix = base + kTempInfix;
    if (!name.starts_with(prefix)) {
        return 0;
    }
    const char *first = name.data() + prefix.size();
    const char *end = name.data() + name.size();
    pid_t pid = 0;
    auto [afterPid, error] = std::from_chars(first, end, pid);
    if (error != std::errc() || afterPid == first || pid <= 0 || afterPid == end ||
        *afterPid != '.') {
        return 0;
    }
    const char *number = afterPid + 1;
    if (number == end) {
        return 0;
    }
    for (const char *c = number; c != end; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
    }
    return pid;
}

// Whether two regular files hold the same bytes. Returns false with errno
// set, or errno 0 when they differ.
bool SameContent(const std::string &one, const std::string &other) {
    errno = 0;
    struct stat oneInfo;
    struct stat otherInfo;
    if (stat(one.c_str(), &oneInfo) != 0 || stat(other.c_str(), &otherInfo) != 0) {
        return false;
    }
    if (oneInfo.st_size != otherInfo.st_size) {
        return false;
    }
    int fds[2] = {open(one.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC),
                  open(other.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    bool same = fds[0] >= 0 && fds[1] >= 0;
    std::vector<char> buffers[2] = {std::vector<char>(65536), std::vector<char>(65536)};
    while (same) {
        ssize_t counts[2];
        for (int i = 0; i < 2; ++i) {
            ssize_t filled = 0;
            // Filled to the end or the buffer's size, so the two reads line up.
            while (filled < static_cast<ssize_t>(buffers[i].size())) {
                ssize_t count = ReadSome(fds[i], buffers[i].data() + filled,
                                         buffers[i].size() - static_cast<size_t>(filled));
                if (count <= 0) {
                    if (count < 0) {
                        filled = -1;
                    }
                    break;
                }
                filled += count;
            }
            counts[i] = filled;
        }
        if (counts[0] < 0 || counts[1] < 0) {
            same = false;
        } else if (counts[0] != counts[1] ||
                   std::memcmp(buffers[0].data(), buffers[1].data(), static_cast<size_t>(counts[0])) != 0) {
            same = false;
            errno = 0;
        } else if (counts[0] == 0) {
            break;
        }
    }
    int saved = errno;
    for (int fd : fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
    errno = saved;
    return same;
}

std::string CountText(long long count, const char *unit) {
    std::string text = std::to_string(count) + " " + unit;
    if (count == 1 && text.back() == 's') {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string TargetKeptText(const std::string &path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        return Quoted(path) + " not created";
    }
    return Quoted(path) + " left as it was";
}

bool IsAppendJob(const BatchJob &job) {
    return job.mode.empty() || job.mode[0] != '1';
}

LockAttempt TryLockTarget(const std::string &target, TargetLock *lock, std::string *reason) {
    lock->path = target + kLockSuffix;
    // No lock file beside a device or FIFO (in /dev, say): the job fails anyway.
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *reason = Quoted(target) + " is not a regular file";
        return LOCK_FAILED;
    }
    // A holder may remove the file between our open and our lock; then the
    // lock taken is on a file nobody else will look at, and we start again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = open(lock->path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            *reason = "cannot create the lock file " + Quoted(lock->path) + ": " + ErrnoText();
            return LOCK_FAILED;
        }
        int locked;
        while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            int saved = errno;
            close(fd);
            if (saved == EWOULDBLOCK) {
                return LOCK_BUSY;
            }
            errno = saved;
            *reason = "cannot lock " + Quoted(lock->path) + ": " + ErrnoText();
            return LOCK_FAILED;
        }
        struct stat held;
        struct stat named;
        if (fstat(fd, &held) == 0 && lstat(lock->path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock->fd = fd;
            return LOCK_TAKEN;
        }
        close(fd);
    }
    *reason = "cannot lock " + Quoted(lock->path) + ": it keeps being replaced";
    return LOCK_FAILED;
}

void UnlockTarget(TargetLock *lock) {
    if (lock->fd < 0) {
        return;
    }
    // Removed while still held: a waiter that opened it finds it gone once
    // it gets the lock, and opens the name anew.
    unlink(lock->path.c_str());
    close(lock->fd);
    lock->fd = -1;
}

std::vector<std::string> RemoveStaleTempFiles(const std::string &target) {
    std::vector<std::string> removed;
    std::string base = target.substr(target.rfind('/') + 1);
    DIR *directory = opendir(DirectoryOf(target).c_str());
    if (directory == nullptr) {
        return removed;
    }
    std::vector<std::string> stale;
    while (const dirent *entry = readdir(directory)) {
        pid_t pid = TempFileProcess(entry->d_name, base);
        // kill(pid, 0) fails with ESRCH only when no such process exists;
        // EPERM means it runs under another user, which is left alone.
        if (pid != 0 && (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH))) {
            stale.emplace_back(entry->d_name);
        }
    }
    closedir(directory);
    for (const std::string &name : stale) {
        std::string path = PrefixOf(target) + name;
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && unlink(path.c_str()) == 0) {
            removed.push_back(path);
        }
    }
    return removed;
}

std::string PrepareJobFile(const BatchJob &job, int jobNumber, const std::string &source,
                           JobFile *file, mode_t newTargetMode) {
    file->target = job.path;
    file->temp = job.path + kTempInfix + std::to_string(getpid()) + "." + std::to_string(jobNumber);
    file->tempExists = false;
    if (file->temp.size() > kPreluxaPathCapacity) {
        return "cannot use the temporary file " + Quoted(file->temp) + ": " +
               std::to_string(file->temp.size()) + " characters, preluxa accepts at most " +
               std::to_string(kPreluxaPathCapacity) + "; " + TargetKeptText(job.path);
    }
    // O_EXCL and O_NOFOLLOW: never write through a file or link someone else
    // placed under the temporary name. Readable by the owner alone until
    // its permissions are set.
    int fd = open(file->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "cannot create " + Quoted(file->temp) + ": " + ErrnoText();
    }
    file->tempExists = true;
    std::string reason = FillTempFile(job, source, newTargetMode, fd, file->temp);
    if (close(fd) != 0 && reason.empty()) {
        reason = "cannot write " + Quoted(file->temp) + ": " + ErrnoText();
    }
    if (!reason.empty()) {
        DiscardJobFile(file);
    }
    return reason;
}

bool CountFile(const std::string &path, const std::string &function, FileCount *count) {
    *count = FileCount{};
    // Not opened before it is known to be a regular file: a FIFO would block.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    count->bytes = info.st_size;
    const FileType *type = FindFileType(function);
    if (type == nullptr) {
        return true;
    }
    if (type->recordLength > 0) {
        count->records = info.st_size / static_cast<long long>(type->recordLength);
        return true;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool counted = CountLines(fd, &count->records);
    int saved = errno;
    close(fd);
    errno = saved;
    if (!counted) {
        count->records = -1;
    }
    return counted;
}

std::string ReplacementRefusal(long long oldCount, long long newCount, const ReplaceGuard &guard,
                               const char *unit) {
    if (oldCount <= 0) {
        return "";
    }
    std::string counts = "the new file has " + CountText(newCount, unit) + ", the old one " +
                         std::to_string(oldCount);
    if (newCount <= 0) {
        return guard.allowEmpty ? "" : counts + " (--allow-empty allows it)";
    }
    long long lost = oldCount - newCount;
    if (lost <= 0 || lost * 100 <= oldCount * guard.maxShrinkPercent) {
        return "";
    }
    // Rounded up, so the loss shown is always above the limit it broke.
    long long percent = (lost * 100 + oldCount - 1) / oldCount;
    return counts + ": " + std::to_string(percent) +
           " % fewer, more than --max-shrink=" + std::to_string(guard.maxShrinkPercent) + " allows";
}

CommitResult CheckJobFile(const BatchJob &job, const ReplaceGuard &guard, bool guarded,
                          const JobFile &file) {
    CommitResult result;
    const std::string kept = "; " + TargetKeptText(file.target);
    if (!CountFile(file.temp, job.function, &result.newFile)) {
        result.reason = "cannot read " + Quoted(file.temp) + ": " + ErrnoText() + kept;
    } else if (!CountFile(file.target, job.function, &result.oldFile)) {
        result.reason = "cannot read " + Quoted(file.target) + ": " + ErrnoText() + kept;
    } else if (guarded && result.oldFile.bytes > 0) {
        bool byRecords = result.newFile.records >= 0 && result.oldFile.records >= 0;
        std::string refusal =
            byRecords
                ? ReplacementRefusal(result.oldFile.records, result.newFile.records, guard,
                                     "records")
                : ReplacementRefusal(result.oldFile.bytes, result.newFile.bytes, guard, "bytes");
        if (!refusal.empty()) {
            result.reason = TargetKeptText(file.target) + ": " + refusal;
        }
    }
    return result;
}

CommitResult PrepareCommit(const BatchJob &job, const ReplaceGuard &guard, bool guarded,
                           const JobFile &file) {
    CommitResult result = CheckJobFile(job, guard, guarded, file);
    if (result.reason.empty() && result.oldFile.bytes >= 0) {
        if (SameContent(file.temp, file.target)) {
            // Left alone, so a terminal manager that sends files by their
            // modification time does not send it again.
            result.change = TARGET_UNCHANGED;
        } else if (errno != 0) {
            result.reason = "cannot compare " + Quoted(file.temp) + " with " +
                            Quoted(file.target) + ": " + ErrnoText() + "; " +
                            TargetKeptText(file.target);
        }
    }
    return result;
}

void FinishCommit(JobFile *file, CommitResult *result) {
    if (result->reason.empty() && result->change != TARGET_UNCHANGED) {
        if (!SyncPath(file->temp, O_RDONLY)) {
            result->reason = "cannot sync " + Quoted(file->temp) + ": " + ErrnoText();
        } else if (std::rename(file->temp.c_str(), file->target.c_str()) != 0) {
            result->reason = "cannot rename " + Quoted(file->temp) + " to " +
                             Quoted(file->target) + ": " + ErrnoText();
        } else {
            file->tempExists = false;
            result->change = result->oldFile.bytes >= 0 ? TARGET_REPLACED : TARGET_CREATED;
            std::string directory = DirectoryOf(file->target);
            if (!SyncPath(directory, O_RDONLY | O_DIRECTORY)) {
                result->reason = Quoted(file->target) +
                                 (result->change == TARGET_CREATED ? " created" : " replaced") +
                                 ", but cannot sync " + Quoted(directory) + ": " + ErrnoText();
            }
            return;
        }
        result->reason += "; " + TargetKeptText(file->target);
    }
    DiscardJobFile(file);
}

void DiscardJobFile(JobFile *file) {
    if (file->tempExists) {
        unlink(file->temp.c_str());
        file->tempExists = false;
    }
}
