// The generator's own decisions for one badge: its badge statement walked
// with the walk's badge filter, its time and access lookups, and its writers
// run into a temporary download file.
#pragma once

#include "common/records.h"

#include <string>
#include <vector>

// What the terminal's badge statement delivers for the badge.
struct BadgeSelection {
    int handledRows = 0;           // rows a writer would be handed
    int refusedRows = 0;           // rows the badge cursor refused (see its line)
    std::vector<BadgeRecord> rows; // the handed rows as the cursor filled them
    std::string console;           // the walk's console lines, its totals line left out
};

// Walks the terminal's badge statement for the badge number (as stored,
// right-trimmed). Returns false when the walk could not be run to its end.
bool SelectBadge(const TerminalRecord *terminal, const std::string &number,
                 BadgeSelection *selection);

// The badge's authorisations on the terminal, from the generator's lookups.
struct BadgeProfile {
    bool time = false;             // a booking class grants time booking
    std::vector<AccessItem> items; // the access items, highest priority first
    int refused = 0;               // access rows left out (see their lines)
    std::string console;           // the lookups' console lines (refusals)
    std::vector<int> readers17;    // readers the MGDNL17P writer marks (up to 11)
    std::vector<int> readers60;    // readers the MGDNL60P writer marks (up to 3)
};

// Runs the lookups for the badge as the writers do. `badge` needs only its
// number; its reader slots are used up.
void LoadBadgeProfile(const TerminalRecord *terminal, BadgeRecord *badge, BadgeProfile *profile);

// What a writer writes for the badge alone.
struct BadgeFile {
    int result = 0;      // the writer's result: 1 complete, 0 failed
    std::string bytes;   // the records or lines written for the badge
    std::string console; // the writer's console lines, its totals line left out
};

// Runs the writer of the upper-case function name with the walk limited to
// the badge number, into a temporary file. Returns false when no temporary
// file could be made.
bool BuildBadgeFile(const char *function, TerminalRecord *terminal, const std::string &number,
                    BadgeFile *file);
