#include "tools/batch/batch_run_report.h"

#include "shared/atomic_file.h"
#include "shared/json_text.h"
#include "shared/windows1252.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace {

using Member = std::pair<std::string, std::string>; // name, JSON value

std::string Indent(int level) {
    return std::string(static_cast<size_t>(level) * 2, ' ');
}

// An object with one member per line, its closing brace at level.
std::string Object(const std::vector<Member> &members, int level) {
    if (members.empty()) {
        return "{}";
    }
    std::string text = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        text += Indent(level + 1) + JsonUtf8String(members[i].first) + ": " + members[i].second;
        text += i + 1 < members.size() ? ",\n" : "\n";
    }
    return text + Indent(level) + "}";
}

// An array of values, one a line when any of them spans lines.
std::string Array(const std::vector<std::string> &values, int level) {
    if (values.empty()) {
        return "[]";
    }
    std::string text = "[\n";
    for (size_t i = 0; i < values.size(); ++i) {
        text += Indent(level + 1) + values[i] + (i + 1 < values.size() ? ",\n" : "\n");
    }
    return text + Indent(level) + "]";
}

std::string Strings(const std::vector<std::string> &texts, int level) {
    std::vector<std::string> values;
    for (const std::string &text : texts) {
        values.push_back(JsonUtf8String(JobTextAsUtf8(text)));
    }
    return Array(values, level);
}

std::string Number(long long value) {
    return std::to_string(value);
}

// A count, null when it is unknown (negative).
std::string CountOrNull(long long value) {
    return value < 0 ? "null" : std::to_string(value);
}

std::string Seconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

const char *ResultName(JobResult result) {
    switch (result) {
    case JOB_OK:
        return "ok";
    case JOB_FAILED:
        return "failed";
    case JOB_SKIPPED:
        break;
    }
    return "skipped";
}

// Why the job did not succeed, in one text: how preluxa ended (or, for a job
// built in this process, what failed) when that was the cause, then
// preluxa-batch's own note.
std::string Reason(const JobOutcome &outcome) {
    if (outcome.result == JOB_OK) {
        return "";
    }
    std::string reason;
    if (outcome.signal != 0 && !outcome.timedOut) {
        reason = "preluxa was ended by signal " + std::to_string(outcome.signal);
    } else if (!outcome.failure.empty()) {
        // No preluxa ran. A timeout, which the note states, is the cause itself.
        reason = outcome.timedOut ? "" : outcome.failure;
    } else if (outcome.exitStatus > 0) {
        reason = "preluxa exited with status " + std::to_string(outcome.exitStatus);
    }
    if (!outcome.note.empty()) {
        reason += (reason.empty() ? "" : "; ") + outcome.note;
    }
    return reason;
}

std::string JobObject(const BatchJob &job, int number, const JobOutcome &outcome, int level) {
    long badgesRead = -1;
    long badgesWritten = -1;
    if (!ParseTotalsLine(outcome.output, &badgesRead, &badgesWritten)) {
        badgesRead = badgesWritten = -1;
    }
    std::vector<std::string> messages;
    if (outcome.result != JOB_OK && outcome.exitStatus != 0) {
        for (const std::string &line : LastConsoleLines(outcome.output, kFailureLineCount)) {
            messages.push_back(JsonUtf8String(Windows1252ToUtf8(line)));
        }
    }
    std::string reason = Reason(outcome);
    bool checked = outcome.newFile.bytes >= 0;
    return Object(
        {
            {"job", Number(number)},
            {"line", Number(job.line)},
            {"function", JsonUtf8String(JobTextAsUtf8(job.function))},
            {"terminal", JsonUtf8String(JobTextAsUtf8(job.terminal))},
            {"target", JsonUtf8String(JobTextAsUtf8(job.path))},
            {"mode", JsonUtf8String(JobTextAsUtf8(job.mode))},
            {"append", Bool(IsAppendJob(job))},
            {"result", JsonUtf8String(ResultName(outcome.result))},
            {"exit_status", CountOrNull(outcome.exitStatus)},
            {"signal", outcome.signal == 0 ? "null" : Number(outcome.signal)},
            {"timed_out", Bool(outcome.timedOut)},
            {"badges_read", CountOrNull(badgesRead)},
            {"badges_written", CountOrNull(badgesWritten)},
            {"records", checked ? CountOrNull(outcome.newFile.records) : "null"},
            {"bytes", CountOrNull(outcome.newFile.bytes)},
            {"old_records", checked ? CountOrNull(outcome.oldFile.records) : "null"},
            {"old_bytes", checked ? CountOrNull(outcome.oldFile.bytes) : "null"},
            {"file", JsonUtf8String(outcome.replaced   ? "replaced"
                                : outcome.handedOn ? "handed_on"
                                                   : "kept")},
            {"reason", reason.empty() ? "null" : JsonUtf8String(JobTextAsUtf8(reason))},
            {"messages", Array(messages, level + 1)},
            {"stale_files_removed", Strings(outcome.staleRemoved, level + 1)},
            {"sent_per_badge", Strings(outcome.engineNotes, level + 1)},
            {"diff", outcome.diffSummary.empty()
                         ? "null"
                         : JsonUtf8String(Windows1252ToUtf8(outcome.diffSummary))},
            {"seconds", Seconds(outcome.seconds)},
        },
        level);
}

} // namespace

std::string IsoTime(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    char text[64];
    if (localtime_r(&seconds, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        return "";
    }
    // strftime writes the offset as +0100; ISO 8601's extended form is +01:00.
    std::string_view written = text;
    if (written.size() < 5) {
        return std::string(written);
    }
    std::string iso(written.substr(0, written.size() - 2));
    iso.push_back(':');
    iso.append(written.substr(written.size() - 2));
    return iso;
}

std::string RunReportJson(const RunReport &report) {
    int ok = 0;
    int failed = 0;
    int skipped = 0;
    std::vector<std::string> jobs;
    for (size_t i = 0; i < report.jobs.size() && i < report.outcomes.size(); ++i) {
        const JobOutcome &outcome = report.outcomes[i];
        ok += outcome.result == JOB_OK;
        failed += outcome.result == JOB_FAILED;
        skipped += outcome.result == JOB_SKIPPED;
        jobs.push_back(JobObject(report.jobs[i], static_cast<int>(i) + 1, outcome, 2));
    }
    std::string json = Object(
        {
            {"program", JsonUtf8String("preluxa-batch")},
            {"version", JsonUtf8String(PRELUXA_VERSION)},
            {"job_file", JsonUtf8String(JobTextAsUtf8(report.jobFile))},
            {"working_directory", JsonUtf8String(JobTextAsUtf8(report.workingDirectory))},
            {"started", JsonUtf8String(IsoTime(report.started))},
            {"ended", JsonUtf8String(IsoTime(report.ended))},
            {"seconds", Seconds(report.seconds)},
            {"exit_status", Number(report.exitStatus)},
            {"signal", report.stopSignal == 0 ? "null" : Number(report.stopSignal)},
            {"problems", Strings(report.problems, 1)},
            {"engine", JsonUtf8String(report.engine)},
            {"dry_run", Bool(report.dryRun)},
            {"statements", report.statements < 0 ? "null" : Number(report.statements)},
            {"transaction_seconds",
             report.transactionSeconds < 0 ? "null" : Seconds(report.transactionSeconds)},
            {"settings", Object({{"jobs", Number(report.workers)},
                                 {"timeout", Number(report.timeoutSeconds)},
                                 {"max_shrink", Number(report.guard.maxShrinkPercent)},
                                 {"allow_empty", Bool(report.guard.allowEmpty)}},
                                1)},
            {"totals", Object({{"jobs", Number(static_cast<long long>(report.jobs.size()))},
                               {"ok", Number(ok)},
                               {"failed", Number(failed)},
                               {"skipped", Number(skipped)}},
                              1)},
            {"job_results", Array(jobs, 1)},
        },
        0);
    return json + "\n";
}

std::string WriteReportFile(const std::string &path, const std::string &text) {
    AtomicFile file = {};
    if (!OpenAtomicFile(&file, path.c_str())) {
        return "cannot write the report " + Quoted(path) + ": " + std::strerror(errno);
    }
    // The temporary file is created 0600; a report is for monitors too.
    mode_t mask = umask(0);
    umask(mask);
    bool written = fchmod(fileno(file.file), 0666 & ~mask) == 0 &&
                   std::fwrite(text.data(), 1, text.size(), file.file) == text.size() &&
                   CloseAtomicFile(&file) && CommitAtomicFile(&file);
    if (!written) {
        std::string reason =
            "cannot write the report " + Quoted(path) + ": " + std::strerror(errno);
        DiscardAtomicFile(&file);
        return reason;
    }
    return "";
}
