// Comparing two download files of one type badge by badge: which badges the
// new file adds, removes or changes, in the fields' own names, and whose
// access it widens or narrows. Record order does not matter: the records of
// a badge are compared as a whole set.
#pragma once

#include "tools/view/view.h"

#include <compare>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// How a comparison is printed.
struct DiffOptions {
    OutputFormat format = OUTPUT_TABLE;
    OutputEncoding encoding = ENCODING_UTF8; // table and CSV; JSON is always UTF-8
    bool showPin = false;                    // AswPin in full instead of "****"
    std::string program = "preluxa-view";    // the name messages on `err` start with
};

enum BadgeChange { BADGE_ADDED, BADGE_REMOVED, BADGE_CHANGED };

enum FieldChange {
    FIELD_ADDED,   // a field of an added badge
    FIELD_REMOVED, // a field of a removed badge
    FIELD_CHANGED, // the field's values differ
    FIELD_GAINED,  // booking classes the badge has only in the new file
    FIELD_LOST,    // booking classes the badge has only in the old file
};

// One field of one badge. A badge with several records may hold several
// values in a field: the values are those of all its records, each once,
// sorted, as the file holds them (blanks kept, the PIN unmasked). For a
// booking-class field (ReaderClassNN, M35BKL), FIELD_GAINED and FIELD_LOST
// hold the classes of records with AccessFlag 1 that came or went; the
// classes of records without access (an IDSTAMM line without access carries
// the badge's own class) are added, removed or changed like any field. Blank
// classes are no classes and are left out.
struct FieldDiff {
    std::string field; // the viewer's name: "AswGbi", "ReaderClass03", "Slot2", ...
    FieldChange change;
    std::vector<std::string> oldValues;
    std::vector<std::string> newValues;
};

// An access item of a badge: a booking class on a reader
// ("01", "ZK3") in MGDNL17P and MGDNL60P; in MGDNL31P and IDSTAMM, whose
// records name no reader, a booking class on the file's terminal (reader
// empty). Classes without their trailing blanks.
struct AccessEntry {
    std::string reader;
    std::string bookingClass;
    auto operator<=>(const AccessEntry &) const = default;
};

// How a badge's access changes one way: gained (in the new file, not in the
// old) or lost (in the old, not in the new). A class that goes while another
// class of the badge still opens the same reader is an item lost, not a
// reader lost: `readers` and `terminal` say where the badge can now pass,
// or can no longer pass, at all.
struct AccessChange {
    std::vector<AccessEntry> items; // sorted
    // MGDNL17P, MGDNL60P: the readers on which no item of the other file
    // stood ("03"), sorted.
    std::vector<std::string> readers;
    // MGDNL31P, IDSTAMM: the other file gave the badge no item at all.
    bool terminal = false;
};

// Whether the change lets the badge pass somewhere it could not (or keeps
// it out where it could), not just through another class.
bool ChangesPassage(const AccessChange &change);

struct BadgeDiff {
    std::string badge; // AswNum without its trailing blanks
    BadgeChange change;
    size_t oldRecords; // the badge's records (IDSTAMM: lines) in each file
    size_t newRecords;
    // In file order. Empty for a changed badge whose records differ only in
    // how often the same record stands in the file.
    std::vector<FieldDiff> fields;
    AccessChange accessGained;
    AccessChange accessLost;
};

// Where passing is counted: per reader in MGDNL17P and MGDNL60P, whose
// records carry a booking class per reader field; per terminal, the file's
// own, in MGDNL31P and IDSTAMM, which carry a booking class per record; not
// at all in MGDNL18P.
enum AccessUnit { ACCESS_NONE, ACCESS_READERS, ACCESS_TERMINAL };

// Badges that gain (or lose) access, and on how many distinct readers. A
// badge gains access on reader N when no record of it with AccessFlag 1
// carried a booking class on reader N in the old file and one does in the
// new file; in MGDNL31P and IDSTAMM, when it had no such record in the old
// file and has one in the new. An added badge gains all it has, a removed
// one loses all it had; a class replaced by another is neither.
struct AccessCount {
    size_t badges = 0;
    size_t readers = 0; // distinct readers; 0 in MGDNL31P and IDSTAMM
};

struct DownloadDiff {
    std::string type; // "MGDNL17P", ...
    AccessUnit unit = ACCESS_NONE;
    size_t oldBadges = 0;
    size_t newBadges = 0;
    size_t added = 0;
    size_t removed = 0;
    size_t changed = 0;
    AccessCount gained;
    AccessCount lost;
    std::vector<BadgeDiff> badges; // added, removed and changed badges, by badge number
};

// The first problem that keeps a file from being read record by record: a
// fixed-length file with a cut last record, a line break, a zero byte or a
// character outside the fields; an IDSTAMM line that is not 14 quoted fields
// ending in CR LF. Empty when the file reads whole. Wrong values in a field
// (a date with a letter) do not count: they are compared as they stand.
std::string WholeFileProblem(const FileType &type, const std::string &content);

// "'LAGER-03.31P' is not a whole MGDNL31P file: record 3: only 20 of 48
// characters", for a file whose first WholeFileProblem is `problem`.
std::string NotWholeText(const std::string &path, const FileType &type, const std::string &problem);

// A file compared with none: every badge added, counted (not listed, no
// access counted). The content must read whole.
DownloadDiff CountNewBadges(const FileType &type, const std::string &content);

// Where a file of the type lets a badge pass: on readers, on the terminal,
// or nowhere.
AccessUnit AccessUnitOf(const FileType &type);

// Compares two contents of `type` (both must read whole, see
// WholeFileProblem). MGDNL18P is compared by its slots, Slot1 to Slot8.
DownloadDiff CompareDownloads(const FileType &type, const std::string &oldContent,
                              const std::string &newContent);

// "MGDNL17P: old 7 badges, new 8 badges: 1 added, 0 removed, 0 changed;
// access gained: 1 badge on 5 readers, access lost: 0 badges on 0 readers";
// in MGDNL31P and IDSTAMM "... access gained: 1 badge on the terminal,
// access lost: 0 badges on the terminal".
std::string DiffSummary(const DownloadDiff &diff);

// Reads both files, compares them as `type` and prints the summary line and
// the differences to `out`: a table, CSV or JSON after `options`. Returns 0
// when the files hold the same records, 1 when they differ, 2 when a file
// cannot be read or does not read whole (with a line on `err`, nothing on
// `out`) or `out` could not be written.
int PrintDownloadDiff(const std::string &oldPath, const std::string &newPath, const FileType &type,
                      const DiffOptions &options, std::FILE *out, std::FILE *err);

// PrintDownloadDiff for contents already read; the paths name the files in
// messages and JSON. Leaves checking `out` for write errors to the caller.
int PrintContentDiff(const std::string &oldPath, const std::string &oldContent,
                     const std::string &newPath, const std::string &newContent,
                     const FileType &type, const DiffOptions &options, std::FILE *out,
                     std::FILE *err);
