/*
 * Ties one night's run to its journal. StartNightJournal opens it and appends a recovered line for
 * each unfinished job of a finished earlier batch; RecordJob writes a job's line before its rename
 * (with the new file's hash) or as it ends, and the commit line after a rename; EndNightJournal
 * writes lines for jobs never recorded, then the night's line, and closes. Two flags per job,
 * pending and recorded, decide which line each call writes. Only a pointer to the report is kept,
 * so the report must outlive the NightJournal.
 */
#include "tools/batch/batch_night_journal.h"

#include "tools/batch/sha256.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// The target's absolute path, so that a later night finds it from any
// working directory.
std::string AbsolutePath(const std::string &path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // On error the path is kept as given; lexically_normal drops "." and "..", so /srv/x/../dl/f
    // becomes /srv/dl/f.
    return error ? path : absolute.lexically_normal().string();
}

} // namespace

std::string StartNightJournal(const std::string &path, const RunReport &report,
                              NightJournal *night) {
    night->report = &report;
    night->pending.assign(report.jobs.size(), false);
    night->recorded.assign(report.jobs.size(), false);
    std::string reason = OpenJournal(path, &night->journal);
    std::vector<UnfinishedJob> unfinished;
    if (reason.empty()) {
        reason = FindUnfinishedJobs(night->journal, &unfinished);
    }
    std::vector<std::string> lines;
    for (const UnfinishedJob &job : unfinished) {
        std::string content;
        std::string problem;
        bool arrived = false;
        // arrived is true only when the target can be read and its hash equals the journal's; a
        // missing target (ENOENT) counts as not arrived with no problem, any other read failure
        // records the problem.
        if (Sha256OfFile(job.target, &content)) {
            arrived = content == job.sha256;
        } else if (errno != ENOENT) {
            problem = "cannot read the target: " + std::string(std::strerror(errno));
        }
        lines.push_back(JournalRecoveredLine(report, job.night, job.pid, job.job, job.target,
                                             arrived, problem));
    }
    // Recovered lines are appended only when opening and reading the journal succeeded; any
    // failure closes the journal, and the night must not run.
    if (reason.empty() && !lines.empty()) {
        reason = AppendJournal(&night->journal, lines);
    }
    if (!reason.empty()) {
        CloseJournal(&night->journal);
    }
    return reason;
}

std::string RecordJob(NightJournal *night, size_t index, const JobOutcome &outcome,
                      const JobFile *replacing) {
    const RunReport &report = *night->report;
    std::string line;
    if (replacing != nullptr) {
        std::string content;
        if (!Sha256OfFile(replacing->temp, &content)) {
            return "cannot read " + Quoted(replacing->temp) + " for the journal: " +
                   std::strerror(errno);
        }
        line = JournalJobLine(report, index, outcome, content, AbsolutePath(replacing->target));
    } else {
        // The commit line goes only for a job whose pending line was written; otherwise the job
        // gets its ordinary line.
        line = night->pending[index] ? JournalCommitLine(report, index, outcome)
                                     : JournalJobLine(report, index, outcome);
    }
    std::string reason = AppendJournal(&night->journal, {line});
    // Flags change only after a successful append: a job whose pending line failed gets its
    // ordinary line from EndNightJournal, while one whose commit line failed is not written again
    // there.
    if (reason.empty()) {
        (replacing != nullptr ? night->pending : night->recorded)[index] = true;
    }
    return reason;
}

std::string EndNightJournal(NightJournal *night) {
    const RunReport &report = *night->report;
    std::vector<std::string> lines;
    // Bounded by both sizes, so jobs without an outcome get no line.
    for (size_t i = 0; i < report.jobs.size() && i < report.outcomes.size(); ++i) {
        if (!night->recorded[i] && !night->pending[i]) {
            lines.push_back(JournalJobLine(report, i, report.outcomes[i]));
        }
    }
    lines.push_back(JournalNightLine(report));
    std::string reason = AppendJournal(&night->journal, lines);
    CloseJournal(&night->journal);
    return reason;
}
