/*
 * Renders the night's results as JSON: a full report indented two blanks per level, and one-line
 * journal records for each job, each commit, the whole night and each recovered file. A small
 * writer builds objects and arrays from member values that are already JSON text. Its level
 * argument selects indented output or kCompact, one line, and Inner keeps nested values in the
 * same style. JobMembers builds a job's members for both the report and the journal job line,
 * taking counts from the console's totals line and changes from AppliedChanges. WriteOutputFile
 * puts finished text in place through an atomic file and returns an error text or an empty one.
 */
#include "tools/batch/batch_run_report.h"

#include "shared/atomic_file.h"
#include "shared/json_text.h"
#include "shared/windows1252.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace {

using Member = std::pair<std::string, std::string>; // name, JSON value

// The level of a value written on one line (a journal line).
constexpr int kCompact = -1;

// Two blanks per level; it is only reached with levels of 0 or more, because compact output never
// indents.
std::string Indent(int level) {
    return std::string(static_cast<size_t>(level) * 2, ' ');
}

// The level of a value inside one at `level`; a compact one stays compact.
int Inner(int level) {
    // Example: level 1 gives 2, and kCompact gives kCompact, so everything inside a journal line
    // stays on that line.
    return level < 0 ? kCompact : level + 1;
}

// An object with one member per line, its closing brace at level; with
// kCompact, all on one line.
std::string Object(const std::vector<Member> &members, int level) {
    // An empty object is {} at any level, with no line breaks.
    if (members.empty()) {
        return "{}";
    }
    if (level < 0) {
        std::string text = "{";
        for (size_t i = 0; i < members.size(); ++i) {
            // Names are quoted and escaped here, but each member's value goes in as given and must
            // already be JSON text.
            text += (i == 0 ? "" : ", ") + JsonUtf8String(members[i].first) + ": " +
                    members[i].second;
        }
        return text + "}";
    }
    std::string text = "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        // Example: a member a with value 1 at level 1 gives an opening brace, then a line with
        // four blanks and "a": 1, then the closing brace after two blanks.
        text += Indent(level + 1) + JsonUtf8String(members[i].first) + ": " + members[i].second;
        text += i + 1 < members.size() ? ",\n" : "\n";
    }
    return text + Indent(level) + "}";
}

// An array of values, one a line (or with kCompact, all on one line).
std::string Array(const std::vector<std::string> &values, int level) {
    if (values.empty()) {
        return "[]";
    }
    // Like Object, values go in unchanged, so callers pass quoted strings, numbers or nested
    // objects already rendered.
    std::string text = level < 0 ? "[" : "[\n";
    for (size_t i = 0; i < values.size(); ++i) {
        if (level < 0) {
            text += (i == 0 ? "" : ", ") + values[i];
        } else {
            text += Indent(level + 1) + values[i] + (i + 1 < values.size() ? ",\n" : "\n");
        }
    }
    return text + (level < 0 ? "" : Indent(level)) + "]";
}

std::string Strings(const std::vector<std::string> &texts, int level) {
    std::vector<std::string> values;
    for (const std::string &text : texts) {
        // These are job-file texts, so each is kept when already UTF-8 and otherwise read as
        // Windows-1252 before quoting.
        values.push_back(JsonUtf8String(JobTextAsUtf8(text)));
    }
    return Array(values, level);
}

std::string Number(long long value) {
    return std::to_string(value);
}

// A count, null when it is unknown (negative).
std::string CountOrNull(long long value) {
    // -1, used for an exit status that never came and for counts that were not found, becomes
    // null; 0 stays 0.
    return value < 0 ? "null" : std::to_string(value);
}

std::string Seconds(double seconds) {
    char text[64];
    // Always three decimals: 1.25 becomes 1.250.
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string Bool(bool value) {
    return value ? "true" : "false";
}

const char *ResultName(JobResult result) {
    // Lower-case names for the JSON; JOB_SKIPPED and any value outside the listed cases give
    // skipped.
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
    // A successful job has no reason, which the callers render as null.
    if (outcome.result == JOB_OK) {
        return "";
    }
    std::string reason;
    // A signal counts as the cause only when the job did not time out; a timed-out job falls
    // through to the later checks and its note.
    if (outcome.signal != 0 && !outcome.timedOut) {
        reason = "preluxa was ended by signal " + std::to_string(outcome.signal);
    } else if (!outcome.failure.empty()) {
        // No preluxa ran. A timeout, which the note states, is the cause itself.
        reason = outcome.timedOut ? "" : outcome.failure;
    } else if (outcome.exitStatus > 0) {
        // Only a positive status is a cause, so 0 and -1 add nothing. Example: status 255 with the
        // note x gives preluxa exited with status 255; x.
        reason = "preluxa exited with status " + std::to_string(outcome.exitStatus);
    }
    if (!outcome.note.empty()) {
        // The note is joined after a semicolon when a cause was found, or stands alone.
        reason += (reason.empty() ? "" : "; ") + outcome.note;
    }
    return reason;
}

const char *TargetName(const JobOutcome &outcome) {
    switch (outcome.target) {
    case TARGET_CREATED:
        return "created";
    case TARGET_REPLACED:
        return "replaced";
    case TARGET_UNCHANGED:
        return "unchanged";
    case TARGET_KEPT:
        break;
    }
    // handedOn is consulted only for TARGET_KEPT, and it tells a file passed on to the next job
    // from one left as it was.
    return outcome.handedOn ? "handed_on" : "kept";
}

// A text of a download file (a badge number, a reader, a booking class), in
// Windows-1252 as the files hold it, as a JSON string.
std::string FileText(const std::string &text) {
    // The text is always read as Windows-1252, unlike JobTextAsUtf8, because these bytes come from
    // the download files.
    return JsonUtf8String(Windows1252ToUtf8(text));
}

// Texts of the download files as a JSON array.
std::string FileTexts(const std::vector<std::string> &texts, int level) {
    std::vector<std::string> values;
    for (const std::string &text : texts) {
        values.push_back(FileText(text));
    }
    return Array(values, level);
}

// Badges with the access items they gained or lost, and where they can now
// (no longer) pass at all, one compact object each:
//     {"badge": "10002", "items": [{"reader": "01", "class": "B"}], "readers": ["01"]}
//     {"badge": "10002", "items": [{"terminal": "EINGANG-01", "class": "B"}],
//      "terminals": ["EINGANG-01"]}
// the second for MGDNL31P and IDSTAMM, whose items are on the job's terminal.
std::string AccessList(const BatchJob &job, const JobChanges &changes,
                       const std::vector<BadgeAccess> &badges, int level) {
    // The unit sets each item's shape: a reader with its class, or the job's terminal with the
    // class.
    const bool readers = changes.unit == ACCESS_READERS;
    // The terminal is quoted once and reused in every item and every terminals list of this call.
    const std::string terminal = JsonUtf8String(JobTextAsUtf8(job.terminal));
    std::vector<std::string> values;
    for (const BadgeAccess &badge : badges) {
        std::vector<std::string> items;
        for (const AccessEntry &item : badge.change.items) {
            items.push_back(Object(
                {readers ? Member{"reader", FileText(item.reader)} : Member{"terminal", terminal},
                 {"class", FileText(item.bookingClass)}},
                kCompact));
        }
        // For terminal access, terminals holds the job's terminal when badge.change.terminal is
        // set, and is empty otherwise.
        Member where = readers ? Member{"readers", FileTexts(badge.change.readers, kCompact)}
                               : Member{"terminals", badge.change.terminal ? "[" + terminal + "]"
                                                                           : std::string("[]")};
        values.push_back(
            Object({{"badge", FileText(badge.badge)}, {"items", Array(items, kCompact)}, where},
                   kCompact));
    }
    return Array(values, level);
}

// Changed badges with the names of the fields that changed, one compact
// object each: {"badge": "10002", "fields": ["AswGvo", "AswGbi"]}.
std::string ChangedList(const std::vector<ChangedBadge> &badges, int level) {
    std::vector<std::string> values;
    for (const ChangedBadge &badge : badges) {
        std::vector<std::string> fields;
        for (const std::string &field : badge.fields) {
            // Field names are quoted as they are, with no conversion from Windows-1252.
            fields.push_back(JsonUtf8String(field));
        }
        values.push_back(Object(
            {{"badge", FileText(badge.badge)}, {"fields", Array(fields, kCompact)}}, kCompact));
    }
    return Array(values, level);
}

// What the job changed in its target, null when it left it as it was.
std::string ChangesObject(const BatchJob &job, const JobOutcome &outcome, int level) {
    const JobChanges *changes = AppliedChanges(outcome);
    // Any outcome with TARGET_KEPT gives null, whatever its changes member holds.
    if (changes == nullptr) {
        return "null";
    }
    int inner = Inner(level);
    // A unit other than readers or terminal gives a JSON null, not a string.
    const char *unit = changes->unit == ACCESS_READERS    ? "\"readers\""
                       : changes->unit == ACCESS_TERMINAL ? "\"terminals\""
                                                          : "null";
    // problem is job text and may already be UTF-8, while summary is always read as Windows-1252;
    // both are null when empty. Nested lists use the inner level so they indent one step deeper
    // than this object.
    return Object(
        {
            {"compared", Bool(changes->compared)},
            {"problem",
             changes->problem.empty() ? "null" : JsonUtf8String(JobTextAsUtf8(changes->problem))},
            {"summary", changes->summary.empty()
                            ? "null"
                            : JsonUtf8String(Windows1252ToUtf8(changes->summary))},
            {"access_on", unit},
            {"itemised", Bool(changes->itemised)},
            {"added", FileTexts(changes->added, inner)},
            {"removed", FileTexts(changes->removed, inner)},
            {"changed", ChangedList(changes->changed, inner)},
            {"access_gained", AccessList(job, *changes, changes->gained, inner)},
            {"access_lost", AccessList(job, *changes, changes->lost, inner)},
        },
        level);
}

// The members of a job's object. The journal's leave out the console lines
// of a failed job: the journal keeps only what the batch itself says.
std::vector<Member> JobMembers(const BatchJob &job, int number, const JobOutcome &outcome,
                               int level, bool journal) {
    // Counts start at -1 so that a missing totals line becomes null.
    long rowsRead = -1;
    long badgesWritten = -1;
    if (!ParseTotalsLine(outcome.output, &rowsRead, &badgesWritten)) {
        // Reset after a failed parse, because a line that matched up to its first count has
        // already set rowsRead.
        rowsRead = badgesWritten = -1;
    }
    int inner = Inner(level);
    std::vector<std::string> messages;
    // Same rule as the console summary: a job that did not succeed and whose exit status is not 0,
    // -1 included, gets its last console lines.
    if (outcome.result != JOB_OK && outcome.exitStatus != 0) {
        for (const std::string &line : LastConsoleLines(outcome.output, kFailureLineCount)) {
            messages.push_back(JsonUtf8String(Windows1252ToUtf8(line)));
        }
    }
    std::vector<std::string> notices;
    for (const std::string &line : GeneratorNotices(outcome.output)) {
        notices.push_back(JsonUtf8String(Windows1252ToUtf8(line)));
    }
    std::string reason = Reason(outcome);
    // A negative byte count for the new file means no file was checked, and then the record counts
    // and the old file's bytes are null too.
    bool checked = outcome.newFile.bytes >= 0;
    std::vector<Member> members = {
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
        {"rows_read", CountOrNull(rowsRead)},
        {"badges_written", CountOrNull(badgesWritten)},
        {"records", checked ? CountOrNull(outcome.newFile.records) : "null"},
        {"bytes", CountOrNull(outcome.newFile.bytes)},
        {"old_records", checked ? CountOrNull(outcome.oldFile.records) : "null"},
        {"old_bytes", checked ? CountOrNull(outcome.oldFile.bytes) : "null"},
        {"file", JsonUtf8String(TargetName(outcome))},
        {"changes", ChangesObject(job, outcome, inner)},
        {"reason", reason.empty() ? "null" : JsonUtf8String(JobTextAsUtf8(reason))},
        {"messages", Array(messages, inner)},
        {"notices", Array(notices, inner)},
        {"stale_files_removed", Strings(outcome.staleRemoved, inner)},
        {"sent_per_badge", Strings(outcome.engineNotes, inner)},
        {"diff", outcome.diffSummary.empty()
                     ? "null"
                     : JsonUtf8String(Windows1252ToUtf8(outcome.diffSummary))},
        {"seconds", Seconds(outcome.seconds)},
    };
    if (journal) {
        // Removed after building, so that both forms share one member list and order.
        std::erase_if(members, [](const Member &member) { return member.first == "messages"; });
    }
    return members;
}

// The night's access changes over all jobs, null when no file with access
// was compared (a dry run compares, but changes nothing).
std::string AccessObject(const RunReport &report, int level) {
    // NightChanges gives one entry per outcome, lined up with report.jobs for the count.
    NightAccess access = CountNightAccess(report.jobs, NightChanges(report.outcomes));
    if (!access.counted) {
        return "null";
    }
    return Object({{"badges_gained", Number(static_cast<long long>(access.badgesGained))},
                   {"terminals_gained", Number(static_cast<long long>(access.terminalsGained))},
                   {"badges_lost", Number(static_cast<long long>(access.badgesLost))},
                   {"terminals_lost", Number(static_cast<long long>(access.terminalsLost))},
                   {"files_created", Number(static_cast<long long>(access.filesCreated))}},
                  level);
}

// The badges the generator refused in the night's jobs: how many, and the
// first few.
constexpr size_t kRefusedNamed = 5;

std::string RefusedObject(const RunReport &report, int level) {
    std::vector<std::string> badges = RefusedBadgesOf(report.outcomes);
    const size_t count = badges.size();
    // Counted before truncating: with 8 refused badges, badges is 8 and first holds the first 5.
    badges.resize(std::min(count, kRefusedNamed));
    return Object({{"badges", Number(static_cast<long long>(count))},
                   {"first", FileTexts(badges, kCompact)}},
                  level);
}

std::string TotalsObject(const RunReport &report, int level) {
    int ok = 0;
    int failed = 0;
    int skipped = 0;
    for (const JobOutcome &outcome : report.outcomes) {
        // Each comparison adds 1 or 0. jobs counts report.jobs, not outcomes, so a job without an
        // outcome is counted in jobs but in none of the three.
        ok += outcome.result == JOB_OK;
        failed += outcome.result == JOB_FAILED;
        skipped += outcome.result == JOB_SKIPPED;
    }
    return Object({{"jobs", Number(static_cast<long long>(report.jobs.size()))},
                   {"ok", Number(ok)},
                   {"failed", Number(failed)},
                   {"skipped", Number(skipped)}},
                  level);
}

// What says which night a journal line belongs to: its start and the
// batch's process.
std::vector<Member> NightKey(const RunReport &report, const char *type) {
    // Job, commit and night lines begin with these three members; a recovered line names an
    // earlier night and pid of its own instead.
    return {{"type", JsonUtf8String(type)},
            {"night", JsonUtf8String(IsoTime(report.started))},
            {"pid", Number(report.pid)}};
}

} // namespace

std::string IsoTime(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    char text[64];
    // Failing to convert to local time or to format gives an empty text, which the JSON carries as
    // an empty string.
    if (localtime_r(&seconds, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
        return "";
    }
    // strftime writes the offset as +0100; ISO 8601's extended form is +01:00.
    std::string_view written = text;
    // Too short to end in an offset, so it is returned as written.
    if (written.size() < 5) {
        return std::string(written);
    }
    // Example: a time ending in +0100 becomes +01:00, with the colon put before the last two
    // characters.
    std::string iso(written.substr(0, written.size() - 2));
    iso.push_back(':');
    iso.append(written.substr(written.size() - 2));
    return iso;
}

std::string RunReportJson(const RunReport &report) {
    std::vector<std::string> jobs;
    // The loop is bounded by both lists, so a job without an outcome is left out; job numbers
    // start at 1.
    for (size_t i = 0; i < report.jobs.size() && i < report.outcomes.size(); ++i) {
        // Each job object sits at level 2, inside the job_results array at level 1.
        jobs.push_back(
            Object(JobMembers(report.jobs[i], static_cast<int>(i) + 1, report.outcomes[i], 2, false),
                   2));
    }
    // A negative statement count or transaction time becomes null; settings, totals, access and
    // refused are nested at level 1 under this level 0 object.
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
            {"totals", TotalsObject(report, 1)},
            {"access", AccessObject(report, 1)},
            {"refused", RefusedObject(report, 1)},
            {"job_results", Array(jobs, 1)},
        },
        0);
    // The report ends with a newline.
    return json + "\n";
}

std::string JournalJobLine(const RunReport &report, size_t index, const JobOutcome &outcome,
                           const std::string &sha256, const std::string &targetPath) {
    std::vector<Member> members = NightKey(report, "job");
    // Built compact and without the console messages, through the journal flag.
    std::vector<Member> job = JobMembers(report.jobs[index], static_cast<int>(index) + 1, outcome,
                                         kCompact, true);
    members.insert(members.end(), job.begin(), job.end());
    // With a hash given, the file member reads pending instead of the target's outcome, and the
    // hash and the target path come after the job's members.
    if (!sha256.empty()) {
        for (Member &member : members) {
            if (member.first == "file") {
                member.second = JsonUtf8String("pending");
            }
        }
        members.push_back({"sha256", JsonUtf8String(sha256)});
        members.push_back({"target_path", JsonUtf8String(JobTextAsUtf8(targetPath))});
    }
    return Object(members, kCompact) + "\n";
}

std::string JournalCommitLine(const RunReport &report, size_t index, const JobOutcome &outcome) {
    std::vector<Member> members = NightKey(report, "commit");
    // Reason already returns empty for a successful job; an empty reason becomes null.
    const std::string reason = outcome.result == JOB_OK ? "" : Reason(outcome);
    std::vector<Member> rest = {
        {"job", Number(static_cast<long long>(index) + 1)},
        {"target", JsonUtf8String(JobTextAsUtf8(report.jobs[index].path))},
        {"result", JsonUtf8String(ResultName(outcome.result))},
        {"file", JsonUtf8String(TargetName(outcome))},
        {"reason", reason.empty() ? "null" : JsonUtf8String(JobTextAsUtf8(reason))},
    };
    members.insert(members.end(), rest.begin(), rest.end());
    return Object(members, kCompact) + "\n";
}

std::string JournalNightLine(const RunReport &report) {
    std::vector<Member> night = NightKey(report, "night");
    std::vector<Member> rest = {
        {"ended", JsonUtf8String(IsoTime(report.ended))},
        {"seconds", Seconds(report.seconds)},
        {"job_file", JsonUtf8String(JobTextAsUtf8(report.jobFile))},
        {"working_directory", JsonUtf8String(JobTextAsUtf8(report.workingDirectory))},
        {"engine", JsonUtf8String(report.engine)},
        {"exit_status", Number(report.exitStatus)},
        {"signal", report.stopSignal == 0 ? "null" : Number(report.stopSignal)},
        {"problems", Strings(report.problems, kCompact)},
        {"totals", TotalsObject(report, kCompact)},
        {"access", AccessObject(report, kCompact)},
        {"refused", RefusedObject(report, kCompact)},
    };
    night.insert(night.end(), rest.begin(), rest.end());
    return Object(night, kCompact) + "\n";
}

std::string JournalRecoveredLine(const RunReport &report, const std::string &night, long pid,
                                 long job, const std::string &targetPath, bool arrived,
                                 const std::string &problem) {
    // night and pid name the earlier run being checked, while checked_by and checked_by_pid name
    // the current one. arrived is given only when problem is empty; otherwise arrived is null and
    // problem holds the text.
    return Object(
               {
                   {"type", JsonUtf8String("recovered")},
                   {"night", JsonUtf8String(night)},
                   {"pid", Number(pid)},
                   {"job", Number(job)},
                   {"target_path", JsonUtf8String(targetPath)},
                   {"arrived", problem.empty() ? Bool(arrived) : "null"},
                   {"problem", problem.empty() ? "null" : JsonUtf8String(JobTextAsUtf8(problem))},
                   {"checked_by", JsonUtf8String(IsoTime(report.started))},
                   {"checked_by_pid", Number(report.pid)},
               },
               kCompact) +
           "\n";
}

// Returns an empty text on success, otherwise a message naming what is written and the quoted
// path.
std::string WriteOutputFile(const std::string &path, const std::string &text, const char *what) {
    AtomicFile file = {};
    if (!OpenAtomicFile(&file, path.c_str())) {
        return std::string("cannot write ") + what + " " + Quoted(path) + ": " +
               std::strerror(errno);
    }
    // The temporary file is created 0600; a report is for monitors too.
    mode_t mask = umask(0);
    umask(mask);
    // The steps run in order and stop at the first failure: permissions, writing every byte,
    // closing, then committing into place.
    bool written = fchmod(fileno(file.file), 0666 & ~mask) == 0 &&
                   std::fwrite(text.data(), 1, text.size(), file.file) == text.size() &&
                   CloseAtomicFile(&file) && CommitAtomicFile(&file);
    if (!written) {
        // The message is built before DiscardAtomicFile, so errno still holds the error of the
        // step that failed.
        std::string reason = std::string("cannot write ") + what + " " + Quoted(path) + ": " +
                             std::strerror(errno);
        DiscardAtomicFile(&file);
        return reason;
    }
    return "";
}

std::string WriteReportFile(const std::string &path, const std::string &text) {
    // Same writer; messages name the file as the report.
    return WriteOutputFile(path, text, "the report");
}
