// The journal of preluxa-batch (--journal=FILE): JSON Lines (see the lines
// of batch_run_report.h), appended night after night and never rewritten.
//
// The journal is opened before the first job; a night that cannot open it
// does not run. Its lines are written as the night goes, each append synced
// to disk before the batch goes on: a job's line when it ends, and for a job
// whose new file is to replace its target, before the rename ("file":
// "pending", with the SHA-256 of the new content), followed by a "commit"
// line once the rename is done. Whenever the batch dies (SIGKILL, a power
// cut), every change that reached a target is in the journal; a pending job
// line without its commit line is looked at by the next night with the same
// journal, which appends a "recovered" line saying whether that content
// reached the target.
//
// Each append takes flock on the journal itself and writes every line with
// one write(2) (O_APPEND): two batches on one journal never interleave a
// line. A journal renamed away (logrotate) is opened anew under its name, so
// no line goes to a file that is no longer the journal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Journal {
    std::string path;
    int fd = -1; // open while >= 0
};

// Opens the journal (creating it with mode 0640 less the umask) and tries its
// lock once, waiting for it. Returns an empty text or the reason it cannot be
// used.
std::string OpenJournal(const std::string &path, Journal *journal);

// Appends the lines (each ending with a line feed) under the journal's lock
// and syncs them. Returns an empty text or the reason; lines written before a
// failure stay.
std::string AppendJournal(Journal *journal, const std::vector<std::string> &lines);

// Closes the journal.
void CloseJournal(Journal *journal);

// A job line the journal holds as pending ("file": "pending") whose night
// wrote no commit line for it and whose recovery is not recorded yet.
struct UnfinishedJob {
    std::string night;  // the night's key: its start, as the line has it
    long pid = 0;       // the batch's process
    long job = 0;       // the job's number in its night
    std::string target; // the target's absolute path
    std::string sha256; // the content the job's new file had
};

// The unfinished jobs of batches that are no longer running, from the last
// kJournalTailBytes of the journal. Returns an empty text or the reason the
// journal cannot be read.
std::string FindUnfinishedJobs(const Journal &journal, std::vector<UnfinishedJob> *jobs);

// How much of the journal's end FindUnfinishedJobs reads: many nights.
constexpr size_t kJournalTailBytes = 16 * 1024 * 1024;

// The value of a top-level member of a journal line: a string decoded from
// JSON, a number or literal as it stands. False when the line has no such
// member.
bool JournalMember(std::string_view line, std::string_view name, std::string *value);
