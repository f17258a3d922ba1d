#include "tools/batch/batch_check_files.h"

#include "shared/atomic_file.h"
#include "tools/batch/batch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

// The directory a path is in, as written ("." for none).
std::string DirectoryOf(const std::string &path) {
    std::string directory = std::filesystem::path(path).parent_path().string();
    return directory.empty() ? "." : directory;
}

std::string JobLine(const BatchJob &job) {
    return "(job file line " + std::to_string(job.line) + ")";
}

void AddProblem(const std::string &text, std::vector<CheckFinding> *findings) {
    findings->push_back({FINDING_PROBLEM, text});
}

// Whether the directory of a file is there; adds the problem when not.
bool DirectoryExists(const std::string &file, const std::string &what,
                     std::vector<CheckFinding> *findings) {
    std::string directory = DirectoryOf(file);
    struct stat info;
    if (stat(directory.c_str(), &info) != 0) {
        AddProblem("directory " + Quoted(directory) + " of " + what + ": " + std::strerror(errno),
                   findings);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        AddProblem(Quoted(directory) + " of " + what + " is not a directory", findings);
        return false;
    }
    return true;
}

// A rename over an existing file in a sticky directory (like /tmp) is
// refused unless this user owns the file or the directory.
void CheckRenameOver(const BatchJob &job, const std::string &what,
                     std::vector<CheckFinding> *findings) {
    struct stat target;
    struct stat directory;
    if (stat(job.path.c_str(), &target) != 0 ||
        stat(DirectoryOf(job.path).c_str(), &directory) != 0 ||
        (directory.st_mode & S_ISVTX) == 0) {
        return;
    }
    uid_t user = geteuid();
    if (user != 0 && target.st_uid != user && directory.st_uid != user) {
        AddProblem("cannot replace " + what +
                       ": the directory is sticky and the file belongs "
                       "to another user",
                   findings);
    }
}

// Takes the lock, makes the temporary file, removes both: what a job does
// before preluxa starts. An existing download file keeps its mode, so one
// that others may read is said.
void CheckDownloadFile(const BatchJob &job, int jobNumber, std::vector<CheckFinding> *findings) {
    const std::string what = Quoted(job.path) + " " + JobLine(job);
    if (!DirectoryExists(job.path, what, findings)) {
        return;
    }
    WarnIfReadableByOthers(job.path, what, "download files carry PINs", findings);
    TargetLock lock;
    std::string reason;
    switch (TryLockTarget(job.path, &lock, &reason)) {
    case LOCK_FAILED:
        AddProblem(what + ": " + reason, findings);
        return;
    case LOCK_BUSY:
        findings->push_back(
            {FINDING_NOTE, what + ": its lock " + Quoted(lock.path) +
                               " is held by another batch; its files were not tried"});
        return;
    case LOCK_TAKEN:
        break;
    }
    JobFile file;
    reason = PrepareJobFile(job, jobNumber, "", &file);
    DiscardJobFile(&file);
    UnlockTarget(&lock);
    if (!reason.empty()) {
        // The batch's words end on what became of the target; here nothing did.
        const std::string kept = "; " + TargetKeptText(job.path);
        if (reason.ends_with(kept)) {
            reason.resize(reason.size() - kept.size());
        }
        AddProblem(what + ": " + reason, findings);
        return;
    }
    CheckRenameOver(job, what, findings);
}

// The report is written to a temporary file beside it and renamed over it.
void CheckReportFile(const std::string &path, std::vector<CheckFinding> *findings) {
    const std::string what = "the report " + Quoted(path);
    if (!DirectoryExists(path, what, findings)) {
        return;
    }
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        AddProblem(what + " is a directory", findings);
        return;
    }
    AtomicFile file = {};
    if (!OpenAtomicFile(&file, path.c_str())) {
        AddProblem("cannot write " + what + ": " + std::strerror(errno), findings);
    }
    DiscardAtomicFile(&file);
}

// The journal is appended to, never replaced: it is opened for append as a
// run opens it; one that is not there yet is created and removed again.
void CheckJournalFile(const std::string &path, std::vector<CheckFinding> *findings) {
    const std::string what = "the journal " + Quoted(path);
    if (!DirectoryExists(path, what, findings)) {
        return;
    }
    struct stat info;
    const bool existed = stat(path.c_str(), &info) == 0;
    if (existed && !S_ISREG(info.st_mode)) {
        AddProblem(what + " is not a regular file", findings);
        return;
    }
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        AddProblem("cannot append to " + what + ": " + std::strerror(errno), findings);
        return;
    }
    close(fd);
    if (!existed) {
        unlink(path.c_str());
    }
}

} // namespace

void WarnIfReadableByOthers(const std::string &path, const std::string &what,
                            const std::string &why, std::vector<CheckFinding> *findings) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IROTH) == 0) {
        return;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    findings->push_back(
        {FINDING_WARNING, what + " is readable by others (mode " + mode + "); " + why});
}

void CheckRunFiles(const std::vector<BatchJob> &jobs, const RunOutputs &outputs,
                   std::vector<CheckFinding> *findings) {
    std::set<std::string> seen;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (seen.insert(jobs[i].path).second) {
            CheckDownloadFile(jobs[i], static_cast<int>(i) + 1, findings);
        }
    }
    if (!outputs.report.empty()) {
        CheckReportFile(outputs.report, findings);
    }
    if (!outputs.journal.empty()) {
        CheckJournalFile(outputs.journal, findings);
    }
}
