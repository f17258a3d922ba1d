/*
 * Appends lines to the journal under an exclusive flock and reads its tail back to find pending
 * jobs that never got a commit or recovered line. OpenJournal and AppendJournal both go through
 * LockJournal, which opens the file when no descriptor is held, waits for the lock, then checks
 * that the name still leads to the locked file and reopens it when it does not. The descriptor
 * stays open between appends; only the lock is dropped after each one. The reading side picks
 * single top-level members out of a line with a small JSON scanner (JournalMember, ReadString,
 * SkipValue) and builds no tree.
 */
#include "tools/batch/batch_journal.h"

#include "shared/windows1252.h"
#include "tools/batch/batch_files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// How often a journal replaced under our hands is opened anew.
constexpr int kOpenAttempts = 100;

// Reads errno, so it must be called before anything else that can change errno; callers set errno
// themselves where the failure came from no system call.
std::string Failure(const char *what, const std::string &path) {
    return std::string(what) + " the journal " + Quoted(path) + ": " + std::strerror(errno);
}

// Opens the journal for appending; returns the descriptor, or -1 with the
// reason.
int OpenForAppending(const std::string &path, std::string *reason) {
    // O_NONBLOCK keeps open from waiting on a special file such as a FIFO, and the regular-file
    // check below then refuses it; O_CREAT makes the file with 0640 less the umask.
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
    return fd;
}

// Takes the journal's lock, opening the journal anew when it was renamed
// away meanwhile. Returns false with the reason.
bool LockJournal(Journal *journal, std::string *reason) {
    // Each round opens the journal if needed, waits for the lock and compares the locked file with
    // the one the name leads to now; after 100 rounds of finding it replaced it gives up.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // A descriptor kept from an earlier append is reused; only a closed one (-1) is opened
        // anew, and then OpenForAppending has already filled in the reason.
        if (journal->fd < 0 && (journal->fd = OpenForAppending(journal->path, reason)) < 0) {
            return false;
        }
        int locked;
        // LOCK_EX blocks until every other holder lets go; a wait cut short by a signal is simply
        // begun again.
        while ((locked = flock(journal->fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            *reason = Failure("cannot lock", journal->path);
            return false;
        }
        // Renamed away while we waited: the lines belong in the new file.
        struct stat held;
        struct stat named;
        // A failed stat (the name renamed away and not yet recreated) or a different device or
        // inode both mean the locked file is no longer the journal; closing it drops the lock, and
        // the next round's O_CREAT makes a new file under the name if none is there.
        if (fstat(journal->fd, &held) == 0 && stat(journal->path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            return true;
        }
        close(journal->fd);
        journal->fd = -1;
    }
    // Gives Failure's strerror text a cause, since no system call failed here.
    errno = EAGAIN;
    *reason = Failure("cannot lock", journal->path) + " (it keeps being replaced)";
    return false;
}

// Releases the lock but keeps the descriptor, so the next LockJournal reuses it unless the file
// was renamed away.
void UnlockJournal(Journal *journal) {
    if (journal->fd >= 0) {
        flock(journal->fd, LOCK_UN);
    }
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void SkipSpace(std::string_view text, size_t *at) {
    while (*at < text.size() && IsSpace(text[*at])) {
        ++*at;
    }
}

// Reads exactly four hex digits of either case into code, for example "00e9" gives 233; false when
// fewer than four characters remain or one is not a hex digit.
bool HexDigits(std::string_view text, size_t at, unsigned long *code) {
    if (at + 4 > text.size()) {
        return false;
    }
    *code = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        *code = *code * 16 + static_cast<unsigned long>(digit);
    }
    return true;
}

// Reads the JSON string that starts at *at (its opening quote) into *value
// and moves past it. False for a string that does not end.
bool ReadString(std::string_view text, size_t *at, std::string *value) {
    value->clear();
    for (size_t i = *at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c != '\\') {
            value->push_back(c);
            continue;
        }
        if (++i >= text.size()) {
            return false;
        }
        unsigned long code = 0;
        switch (text[i]) {
        case 'b':
            value->push_back('\b');
            break;
        case 'f':
            value->push_back('\f');
            break;
        case 'n':
            value->push_back('\n');
            break;
        case 'r':
            value->push_back('\r');
            break;
        case 't':
            value->push_back('\t');
            break;
        case 'u':
            if (!HexDigits(text, i + 1, &code)) {
                return false;
            }
            i += 4;
            // A surrogate pair stands for one character beyond the first plane.
            if (code >= 0xd800 && code < 0xdc00 && i + 2 < text.size() && text[i + 1] == '\\' &&
                text[i + 2] == 'u') {
                unsigned long low = 0;
                if (HexDigits(text, i + 3, &low) && low >= 0xdc00 && low < 0xe000) {
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    i += 6;
                }
            }
            AppendUtf8(value, static_cast<char32_t>(code));
            break;
        default:
            value->push_back(text[i]);
            break;
        }
    }
    return false;
}

// Moves past the value that starts at *at: a string, an object or array
// (with what it holds), or a number or literal. False for a broken one.
bool SkipValue(std::string_view text, size_t *at) {
    // A non-string value is scanned up to the first comma or closing bracket at depth 0, leaving
    // *at on it for the caller; strings inside are read whole so that brackets and commas within
    // them are not counted. Reaching the end of the line counts as complete only at depth 0, so a
    // bare number last on a line is accepted.
    std::string ignored;
    if (*at < text.size() && text[*at] == '"') {
        return ReadString(text, at, &ignored);
    }
    int depth = 0;
    while (*at < text.size()) {
        const char c = text[*at];
        if (c == '"') {
            if (!ReadString(text, at, &ignored)) {
                return false;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                return true;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            return true;
        }
        ++*at;
    }
    return depth == 0;
}

// Signal 0 only probes, and EPERM means the process exists under another user. A pid of 0 or less
// counts as not running, and so does this process's own pid, so a line left by an earlier process
// that had the same pid is still recovered.
bool StillRunning(long pid) {
    return pid > 0 && pid != static_cast<long>(getpid()) &&
           (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

// Any descriptor held before is closed first. The lock is taken once only to prove that the
// journal can be opened, locked and is a regular file; on success the descriptor stays open for
// AppendJournal, on failure it is closed.
std::string OpenJournal(const std::string &path, Journal *journal) {
    CloseJournal(journal);
    journal->path = path;
    std::string reason;
    if (!LockJournal(journal, &reason)) {
        CloseJournal(journal);
        return reason;
    }
    UnlockJournal(journal);
    return "";
}

// The lock is released whether or not the writes succeed; lines must carry their own line feed, as
// nothing is added here.
std::string AppendJournal(Journal *journal, const std::vector<std::string> &lines) {
    std::string reason;
    if (!LockJournal(journal, &reason)) {
        return reason;
    }
    for (const std::string &line : lines) {
        ssize_t written;
        // One write per line: with O_APPEND the line lands whole at the end.
        while ((written = write(journal->fd, line.data(), line.size())) < 0 && errno == EINTR) {
        }
        // A short write has left errno untouched, so it is given ENOSPC for the reason text; a
        // negative result keeps write's own errno.
        if (written != static_cast<ssize_t>(line.size())) {
            if (written >= 0) {
                errno = ENOSPC;
            }
            reason = Failure("cannot write to", journal->path);
            break;
        }
    }
    // On disk before the batch goes on: a target is replaced only after.
    if (reason.empty() && fdatasync(journal->fd) != 0) {
        reason = Failure("cannot sync", journal->path);
    }
    UnlockJournal(journal);
    return reason;
}

void CloseJournal(Journal *journal) {
    if (journal->fd >= 0) {
        close(journal->fd);
        journal->fd = -1;
    }
}

// Members are read in order and the first key that decodes equal to name wins; nested objects are
// skipped by SkipValue, so only top-level members match. A number or literal comes back trimmed of
// trailing blanks: {"pid": 4242 ,"job":3} gives "4242" for pid. Text broken before the member is
// found gives false.
bool JournalMember(std::string_view line, std::string_view name, std::string *value) {
    size_t at = 0;
    SkipSpace(line, &at);
    if (at >= line.size() || line[at] != '{') {
        return false;
    }
    ++at;
    std::string key;
    while (true) {
        SkipSpace(line, &at);
        if (at >= line.size() || line[at] != '"' || !ReadString(line, &at, &key)) {
            return false;
        }
        SkipSpace(line, &at);
        if (at >= line.size() || line[at] != ':') {
            return false;
        }
        ++at;
        SkipSpace(line, &at);
        if (key == name) {
            if (at < line.size() && line[at] == '"') {
                return ReadString(line, &at, value);
            }
            const size_t start = at;
            if (!SkipValue(line, &at)) {
                return false;
            }
            size_t end = at;
            while (end > start && IsSpace(line[end - 1])) {
                --end;
            }
            value->assign(line.substr(start, end - start));
            return true;
        }
        if (!SkipValue(line, &at)) {
            return false;
        }
        SkipSpace(line, &at);
        if (at >= line.size() || line[at] != ',') {
            return false;
        }
        ++at;
    }
}

std::string FindUnfinishedJobs(const Journal &journal, std::vector<UnfinishedJob> *jobs) {
    jobs->clear();
    // Opens the journal by its name, not through journal.fd, so it needs no lock and reads
    // whatever file the name leads to now.
    int fd = open(journal.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Failure("cannot read", journal.path);
    }
    struct stat held;
    if (fstat(fd, &held) != 0) {
        std::string reason = Failure("cannot read", journal.path);
        close(fd);
        return reason;
    }
    const off_t size = held.st_size;
    // Only the last kJournalTailBytes are read: for a journal of 20 MiB reading starts at 4 MiB; a
    // smaller one is read whole from 0.
    const off_t start = size > static_cast<off_t>(kJournalTailBytes)
                            ? size - static_cast<off_t>(kJournalTailBytes)
                            : 0;
    std::string text(static_cast<size_t>(size - start), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t count = pread(fd, text.data() + got, text.size() - got, start + got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A read that ends early stops the loop, and text is cut to what arrived; the journal is
        // then judged on that part, and no reason is returned for it.
        if (count <= 0) {
            break;
        }
        got += static_cast<size_t>(count);
    }
    close(fd);
    text.resize(got);
    // A read that starts within a line skips to the next one.
    size_t from = 0;
    if (start > 0) {
        from = text.find('\n');
        // Without a line feed in a tail that starts within the file, nothing in it is a whole line
        // and nothing is read.
        from = from == std::string::npos ? text.size() : from + 1;
    }
    using Key = std::tuple<std::string, long, long>;
    std::map<Key, UnfinishedJob> pending;
    std::vector<Key> order;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end;
        std::string_view line(text.data() + from, end - from);
        from = end + 1;
        std::string type, night, pid, job;
        // Lines lacking any of type, night, pid or job are passed over; pid and job go through
        // atol, so a non-numeric value becomes 0.
        if (!JournalMember(line, "type", &type) || !JournalMember(line, "night", &night) ||
            !JournalMember(line, "pid", &pid) || !JournalMember(line, "job", &job)) {
            continue;
        }
        const Key key{night, std::atol(pid.c_str()), std::atol(job.c_str())};
        std::string file;
        // A pending job line needs target_path and sha256 as well; emplace keeps only the first
        // line for a key, and a later commit or recovered line with the same night, pid and job
        // removes it.
        if (type == "job" && JournalMember(line, "file", &file) && file == "pending") {
            UnfinishedJob unfinished;
            unfinished.night = night;
            unfinished.pid = std::get<1>(key);
            unfinished.job = std::get<2>(key);
            if (JournalMember(line, "target_path", &unfinished.target) &&
                JournalMember(line, "sha256", &unfinished.sha256) &&
                pending.emplace(key, unfinished).second) {
                order.push_back(key);
            }
        } else if (type == "commit" || type == "recovered") {
            pending.erase(key);
        }
    }
    // order keeps the file order of the pending lines; a key whose batch is still running is left
    // out, so a batch running at the same time is not recovered by this one.
    for (const Key &key : order) {
        auto found = pending.find(key);
        if (found != pending.end() && !StillRunning(found->second.pid)) {
            jobs->push_back(found->second);
        }
    }
    return "";
}
