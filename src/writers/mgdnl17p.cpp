#include "writers/mgdnl17p.h"

#include "common/console.h"
#include "common/run_state.h"
#include "db/db.h"
#include "lookup/access.h"
#include "lookup/location.h"
#include "lookup/time_accounts.h"
#include "writers/authorisation.h"
#include "writers/badge_walk.h"
#include "shared/layouts.h"
#include "writers/reader_fields.h"
#include "writers/record_checks.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace Mgdnl17p;

// Only the first row of each badge number comes here (WALK_FIRST_ROW_PER_BADGE):
// the badge query delivers all rows of one badge number together.
BadgeOutcome HandleBadge(BadgeRecord *badge, const TerminalRecord *terminal, void *) {
    ClearReaderSlots(badge, kReaderFields);
    char record[kLength];
    FillRecord(record, kLength);
    PlaceField(record, kBadgeNumber, badge->AswNum);
    PlaceDateField(record, kValidFrom, badge->AswGvo);

    int status = LoadTimeAccounts(badge);
    if (status != 0 && VerboseMode) {
        ConsolePrintf("Saldo Ermitteln. Pnr: %s SQLCode:%ld\n", badge->AswPnr,
                    static_cast<long>(status));
    }
    // After an error or a NULL column the slot is empty and the field stays
    // blank; the slot holds at most seven characters.
    BlankField(record, kBalance);
    if (status != NO_MORE_ROWS) {
        PlaceField(record, kBalance, TimeAccountSlot(badge, 2));
    }

    Authorisation authorisation;
    BadgeOutcome outcome = LoadAuthorisation(badge, terminal, kReaderFields, 1, &authorisation);
    if (outcome != BADGE_WRITTEN) {
        return outcome;
    }
    PlaceAuthorisation(record, kTimeAuthFlag, kAccessFlag, authorisation, badge, kReaderFields);
    if (!BadgeNumberFits(badge, kBadgeNumber)) {
        return BADGE_SKIPPED;
    }
    // The location is looked up only for a badge that gets a record.
    if (authorisation.access && CountFittingAccessItems(badge, ReaderClassField(1)) == 0) {
        return BADGE_SKIPPED;
    }

    status = LoadLocationText(badge);
    if (status == 0) {
        PlaceField(record, kLocationMark, "07");
        PlaceField(record, kLocation, badge->StoKtx);
    } else if (status != NO_MORE_ROWS) {
        ConsolePrintf("SQL Standortbez. Ermitteln. SQLCode:%ld\n", static_cast<long>(status));
    }
    if (WalkMustStop()) {
        return BADGE_ABORTED;
    }
    ReportReplacedTimeAccount(badge, 2);

    if (!authorisation.access) {
        return WriteBadgeBytes(record, kLength);
    }
    return WriteAccessRecords(record, kLength, badge, kClassReaderFields, ReaderClassField(1));
}

} // namespace

int WriteMGDNL17P(const char *, TerminalRecord *terminal) {
    int status = WalkBadges(terminal, HandleBadge, nullptr, WALK_FIRST_ROW_PER_BADGE);
    if (status != 0 && status != NO_MORE_ROWS) {
        ConsolePrintf("FehlerCode EndWorkMgDnl17P: %d\n", status);
    }
    return WalkSucceeded(status);
}
