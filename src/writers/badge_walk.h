// The badge walk every writer shares: zero-fill, open the badge cursor, fetch
// until the end, hand each badge to the writer's own handler, close, print the
// totals line.
//
// Which failures end a walk is decided here once: a refused badge is counted
// as read and skipped; a failed fetch ends the walk with its status; a lost
// connection, an AccessList that cannot grow or a failed write to the
// download file stops the walk as well. A statement that failed on the server
// lets the walk go on but makes it fail at the end, and so does one the
// writer sent before its walk (the terminal's display definitions). So a file
// is never reported complete while lookups silently came back empty.
#pragma once

#include "common/records.h"

enum BadgeOutcome {
    BADGE_SKIPPED, // read, nothing written
    BADGE_WRITTEN, // read, records written
    BADGE_ABORTED, // the walk must stop (see WalkMustStop)
};

// Which rows a writer handles.
enum WalkRows {
    WALK_EVERY_ROW,           // every row, also one repeating the previous badge number
    WALK_FIRST_ROW_PER_BADGE, // only the first row of each badge number; a row with the
                              // number of the row before it (handled or refused) is
                              // skipped without output or counting
};

typedef BadgeOutcome (*BadgeHandler)(BadgeRecord *badge, const TerminalRecord *terminal,
                                     void *context);

// Walks all badges of the terminal. Returns the status that ended the walk:
// NO_MORE_ROWS after the last badge, otherwise an error status (the fetch's,
// the lost connection's error number, or -1 when the AccessList could not
// grow or the download file could not be written).
int WalkBadges(const TerminalRecord *terminal, BadgeHandler handle, void *context,
               WalkRows rows = WALK_EVERY_ROW);

// Limits the following walks to the rows of one badge number, compared byte
// for byte with the right-trimmed number the badge statement delivers; null
// (the default, the generator's own runs) walks every row. Rows of other
// badges are skipped before any lookup: they are neither handed to the
// writer nor reported, counted or taken as the row before, so the badge gets
// the records and console lines it gets in a walk over all badges, and the
// totals line counts its rows only. The statements sent for the badge are the
// same. Returns false, and leaves the walks as they were, for an empty number
// or one over 255 characters (a refused row's number is kept to 255).
bool SetWalkBadgeFilter(const char *badgeNumber);

// True once the run cannot go on: the connection is gone, the AccessList
// could not grow or a write to the download file failed. Handlers check it
// after their lookups, before they write.
bool WalkMustStop();

// Writer result for the status WalkBadges returned: 1 after a complete walk
// when no statement of the writer failed on the server, before the walk or
// during it, else 0.
int WalkSucceeded(int status);
