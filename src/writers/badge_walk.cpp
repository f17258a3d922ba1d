#include "writers/badge_walk.h"

#include "common/console.h"
#include "db/db.h"
#include "lookup/access.h"
#include "lookup/badge_cursor.h"
#include "writers/download_output.h"
#include "writers/progress.h"

#include <cstdio>
#include <cstring>

bool WalkMustStop() {
    return DbLostConnection() != 0 || AccessStorageFailed() != 0 || DownloadWriteFailed() != 0;
}

namespace {

int StopStatus() {
    EndProgress();
    int lost = DbLostConnection();
    if (lost != 0) {
        ConsolePrintf("Verbindung zur Datenbank verloren! SQLCode:%d\n", lost);
        return lost;
    }
    return -1;
}

// The badge number of the row before, for WALK_FIRST_ROW_PER_BADGE. There is
// none before the first row, so even a first row without a number is
// reported.
struct PreviousRow {
    bool known;
    char badgeNumber[256];
};

// True when the row repeats the badge number of the row before; otherwise
// remembers its number.
bool RepeatsPrevious(PreviousRow *previous, const char *badgeNumber) {
    if (previous->known && std::strcmp(previous->badgeNumber, badgeNumber) == 0) {
        return true;
    }
    previous->known = true;
    std::snprintf(previous->badgeNumber, sizeof previous->badgeNumber, "%s", badgeNumber);
    return false;
}

// The badge number of SetWalkBadgeFilter; empty when every row is walked.
thread_local char BadgeFilter[256];

bool OutsideFilter(const char *badgeNumber) {
    return BadgeFilter[0] != '\0' && std::strcmp(BadgeFilter, badgeNumber) != 0;
}

} // namespace

bool SetWalkBadgeFilter(const char *badgeNumber) {
    if (badgeNumber == nullptr) {
        BadgeFilter[0] = '\0';
        return true;
    }
    // A refused row's number is kept to 255 characters: a longer filter
    // could match no row.
    if (badgeNumber[0] == '\0' || std::strlen(badgeNumber) >= sizeof BadgeFilter) {
        return false;
    }
    std::snprintf(BadgeFilter, sizeof BadgeFilter, "%s", badgeNumber);
    return true;
}

int WalkBadges(const TerminalRecord *terminal, BadgeHandler handle, void *context,
               WalkRows rows) {
    int badgesRead = 0;
    int badgesWritten = 0;
    PreviousRow previous = {};
    BadgeRecord badge;

    std::memset(&badge, 0, sizeof badge);
    // A reader result kept from an earlier walk may come from another read
    // transaction.
    ForgetTerminalReaders();
    ClearAccessStorageFailure();
    ClearDownloadWriteFailure();
    // A statement failure latched before is kept: it may be one the writer
    // sent before its walk (CallWriter forgets those of earlier work).
    OpenBadgeCursor(terminal);
    StartProgress(BadgeCursorRowCount());
    long rowsDone = 0;
    int status = FetchBadge(&badge);
    while (status == 0 || status == BADGE_REFUSED) {
        ShowProgress(++rowsDone);
        const char *number = status == BADGE_REFUSED ? RefusedBadgeNumber() : badge.AswNum;
        if (OutsideFilter(number)) {
            // Another badge's row, while the walk is limited to one badge.
        } else if (rows == WALK_FIRST_ROW_PER_BADGE && RepeatsPrevious(&previous, number)) {
            // A further row of the badge just handled or refused.
        } else if (status == BADGE_REFUSED) {
            ReportBadgeRefusal();
            ++badgesRead;
        } else {
            BadgeOutcome outcome = handle(&badge, terminal, context);
            ++badgesRead;
            if (outcome == BADGE_WRITTEN) {
                ++badgesWritten;
            }
            if (outcome == BADGE_ABORTED || WalkMustStop()) {
                status = StopStatus();
                break;
            }
        }
        std::memset(&badge, 0, sizeof badge);
        status = FetchBadge(&badge);
    }
    if (status == -1 && DbLostConnection() != 0) {
        status = StopStatus();
    }
    EndProgress();
    CloseBadgeCursor();
    ConsolePrintf("Ausweise gesamt: %d davon in Datei gestellt: %d\n", badgesRead, badgesWritten);
    return status;
}

int WalkSucceeded(int status) {
    if (status != 0 && status != NO_MORE_ROWS) {
        return 0;
    }
    // A lookup whose statement failed, before the walk or during it, came
    // back empty; the walk went on as before, but what it wrote may lack
    // records, flags or texts.
    return DbFailedStatement() == 0 ? 1 : 0;
}
