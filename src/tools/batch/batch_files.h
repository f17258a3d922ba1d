// The download file of one batch job. preluxa writes to a temporary file
// beside the target; only a run that ended with exit status 0 and whose file
// passes the replacement guard replaces the target, by a rename, so a
// terminal manager never picks up a file that a failed run truncated or left
// half written, nor an empty or much smaller one that a run ending with 0
// wrote by mistake (a mistyped terminal, a grant missing).
//
// While a job prepares, runs and commits its file it holds the target's lock,
// an flock on "<target>.lock" beside it: a second batch that wants the same
// target waits, so an append is never lost. The lock file is removed by its
// holder on release; whoever takes a lock checks that the file it locked is
// still the one under the name, so a removal cannot let two holders in.
#pragma once

#include "shared/command_line.h"
#include "tools/batch/batch_jobs.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// What a job that did not replace its target says of it: "'PATH' left as it
// was", or "'PATH' not created" when there is no such file.
std::string TargetKeptText(const std::string &path);

// preluxa refuses a download path longer than this.
constexpr size_t kPreluxaPathCapacity = 199;

// A job whose MODE does not start with '1' appends to the previous file.
bool IsAppendJob(const BatchJob &job);

// The files of one job.
struct JobFile {
    std::string target;      // the download file as written in the job file
    std::string temp;        // the file preluxa writes: "<target>.tmp.<pid>.<job number>"
    bool tempExists = false; // true while temp is there and must be removed or renamed
};

// The lock of a target: "<target>.lock".
struct TargetLock {
    std::string path; // the lock file
    int fd = -1;      // open and locked while >= 0
};

enum LockAttempt {
    LOCK_TAKEN,  // held now
    LOCK_BUSY,   // another process holds it; try again later
    LOCK_FAILED, // cannot be taken at all; the reason says why
};

// Tries once, without waiting, to take the target's lock.
LockAttempt TryLockTarget(const std::string &target, TargetLock *lock, std::string *reason);

// Removes the lock file and releases the lock; nothing when it is not held.
void UnlockTarget(TargetLock *lock);

// Removes the temporary files "<target>.tmp.<pid>.<n>" beside the target
// that a batch left behind when it was killed: those whose process is not
// running, and with the lock held, those carrying this process's own id
// (left by an earlier batch that had the same id). Only regular files are
// removed. Call it with the target's lock held. Returns the paths removed.
std::vector<std::string> RemoveStaleTempFiles(const std::string &target);

// The permission bits of a target the batch creates: download files carry
// PINs, so the owner and its group (the terminal manager's) may read them,
// others not. preluxa-batch --mode=OCTAL sets others.
constexpr mode_t kNewTargetMode = 0640;

// Creates the temporary file (never over an existing one) with the target's
// permission bits, or newTargetMode when there is no target yet (the umask
// does not apply: the mode is the one asked for). For an append job it
// starts as a byte copy of `source`: the new file an earlier job for the
// same target handed on, or the target itself when source is empty. Returns
// an empty text, or the reason the job cannot run; nothing has been created
// then.
std::string PrepareJobFile(const BatchJob &job, int jobNumber, const std::string &source,
                           JobFile *file, mode_t newTargetMode = kNewTargetMode);

// The size of a download file in records of the job's function: fixed-length
// files by their record length, IDSTAMM by its lines ending in CR LF. A file
// that is no whole number of records counts its whole records only.
struct FileCount {
    long long records = -1; // -1: the function names no known file type
    long long bytes = -1;   // -1: no such file
};

// Counts the file at path. Returns false with errno set when it cannot be
// read; a missing file is counted as bytes -1, records -1.
bool CountFile(const std::string &path, const std::string &function, FileCount *count);

// When a create job's new file may replace the existing target.
struct ReplaceGuard {
    int maxShrinkPercent = 50; // the largest loss of records allowed, 0 to 100
    bool allowEmpty = false;   // a new file without records may replace one with records
};

// Why a new file of newCount may not replace a target of oldCount (both of
// one unit: records, or bytes for a function of no known type), or an empty
// text when it may. A target without records is replaced by anything; an
// empty new file only with allowEmpty; otherwise the new file must keep at
// least 100 - maxShrinkPercent percent of the old one's records.
std::string ReplacementRefusal(long long oldCount, long long newCount, const ReplaceGuard &guard,
                               const char *unit);

// What a job did to its target.
enum TargetChange {
    TARGET_KEPT,      // nothing: the job failed, was refused or handed its file on
    TARGET_CREATED,   // there was none; the new file is it now
    TARGET_REPLACED,  // the new file was renamed over it
    TARGET_UNCHANGED, // the new file was the same byte for byte: the target was not touched
};

// How a commit ended.
struct CommitResult {
    TargetChange change = TARGET_KEPT;
    std::string reason;    // empty, or why the target was not replaced (or not synced)
    FileCount newFile;     // the new file as preluxa left it
    FileCount oldFile;     // the target before, bytes -1 when there was none
};

// Counts the new file and the target and, when `guarded`, checks the new
// file against the replacement guard; replaces nothing. The reason is empty
// when the new file may replace the target.
CommitResult CheckJobFile(const BatchJob &job, const ReplaceGuard &guard, bool guarded,
                          const JobFile &file);

// A job's new file replaces its target in two steps, so that what is about
// to happen can be recorded first. PrepareCommit checks the new file against
// the target when `guarded` (the file was created anew by a job, not only
// appended to) and compares the two, replacing nothing: the change reads
// TARGET_UNCHANGED for a new file that is the same byte for byte, the reason
// is set when the target is to stay as it was. FinishCommit then syncs the
// temporary file, renames it over the target and syncs the directory; a new
// file that is the same, or that is not to replace the target, is removed
// instead, so the target keeps its inode and modification time.
CommitResult PrepareCommit(const BatchJob &job, const ReplaceGuard &guard, bool guarded,
                           const JobFile &file);
void FinishCommit(JobFile *file, CommitResult *result);

// Removes the temporary file if it is still there; the target stays as it was.
void DiscardJobFile(JobFile *file);
