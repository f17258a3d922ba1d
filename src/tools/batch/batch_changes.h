// What a real run changed: each job's new file compared badge by badge with
// the target it is about to replace (the comparison of preluxa-view --diff),
// the generator's lines about badges it left out or characters it replaced,
// and the night's access changes over all jobs.
#pragma once

#include "tools/batch/batch_files.h"
#include "tools/batch/batch_jobs.h"
#include "tools/view/view_diff.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A badge whose records differ, and the names of the fields that differ.
struct ChangedBadge {
    std::string badge; // AswNum without trailing blanks
    // The viewer's field names ("AswPin", "AswGbi", "ReaderClass03"), in
    // file order, each once; empty when the records differ only in how often
    // one stands in the file.
    std::vector<std::string> fields;
};

// A badge's access gained or lost: its items (a booking class on a reader,
// or in MGDNL31P and IDSTAMM on the job's terminal) and the readers, or the
// terminal, it can now pass, or can no longer pass, at all.
struct BadgeAccess {
    std::string badge; // AswNum without trailing blanks
    AccessChange change;
};

// What a job's new file changes against its target. Badge numbers, field
// names, readers and booking classes only: no field value, so no PIN, is
// ever kept here.
struct JobChanges {
    bool compared = false;            // both files read whole and were compared
    // The file is new where there was none: every badge in it is added and
    // gains its access, so no badge is listed (a first night of a large
    // installation would list every badge of every file).
    bool itemised = true;
    std::string problem;              // why not, empty when compared
    std::string summary;              // the comparison's summary line
    AccessUnit unit = ACCESS_NONE;    // readers, the terminal, or no access in the file
    std::vector<std::string> added;   // badges only in the new file
    std::vector<std::string> removed; // badges only in the target
    std::vector<ChangedBadge> changed; // badges whose records differ
    std::vector<BadgeAccess> gained;   // badges with an access item gained
    std::vector<BadgeAccess> lost;     // badges with an access item lost
};

// Compares the job's new file with its target (a missing target as an empty
// one: every badge added, none listed). Reads both; changes neither.
JobChanges CompareJobFile(const BatchJob &job, const JobFile &file);

// The generator's lines, in its Windows-1252, about a badge or booking class
// it left out of the file ("... nicht in Datei gestellt: ...") or a character
// it wrote as '?' ("... als ? geschrieben"), in the order printed.
std::vector<std::string> GeneratorNotices(std::string_view output);

// The badges the generator refused in the jobs' output ("Ausweis <badge>
// nicht in Datei gestellt: ..."), each once, in the order first printed, as
// the lines show them (Windows-1252, "<U+XXXX>" for a character without a
// form); an empty badge number as "". A refused badge is a person the files
// let through no door, whatever the exit status says.
std::vector<std::string> RefusedBadges(const std::vector<std::string> &outputs);

// The access changes of a night: distinct badges that can now pass (can no
// longer pass) a reader or terminal they could not (could) before, and on
// how many distinct terminals some badge did. A class replaced by another
// that opens the same readers counts in neither.
struct NightAccess {
    bool counted = false;  // some job's file carries access and was compared
    size_t badgesGained = 0;
    size_t terminalsGained = 0;
    size_t badgesLost = 0;
    size_t terminalsLost = 0;
    size_t filesCreated = 0; // files of any type created where there was none: not itemised
};

// Counts the access changes of the jobs whose changes were compared.
NightAccess CountNightAccess(const std::vector<BatchJob> &jobs,
                             const std::vector<JobChanges> &changes);

// "access: 2 badges gained access on 3 terminals, 1 badge lost access on 1
// terminal", and "; 4 files created anew, their badges not listed" when
// some were.
std::string NightAccessLine(const NightAccess &access);
