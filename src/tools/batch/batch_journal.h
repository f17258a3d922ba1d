// The journal of preluxa-batch (--journal=FILE): JSON Lines, one line per job
// and one per night (see JournalLines in batch_run_report.h), appended night
// after night and never rewritten.
//
// The file is opened with O_APPEND and locked with flock on the journal
// itself while one night's lines are written, each with one write(2): two
// batches that end at once never interleave, and a night's lines stand
// together. A journal renamed away (logrotate) between the open and the lock
// is opened anew, so no line goes to a file that is no longer the journal's.
#pragma once

#include <string>
#include <vector>

// Appends the lines (each ending with a line feed) to the journal at path,
// creating it with mode 0640 less the umask. Returns an empty text or the
// reason it could not; lines written before a failure stay.
std::string AppendJournal(const std::string &path, const std::vector<std::string> &lines);
