#include "writers/mgdnl31p.h"

#include "common/console.h"
#include "common/run_state.h"
#include "lookup/access.h"
#include "lookup/location.h"
#include "writers/authorisation.h"
#include "writers/badge_walk.h"
#include "shared/layouts.h"
#include "writers/record_checks.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace Mgdnl31p;

BadgeOutcome HandleBadge(BadgeRecord *badge, const TerminalRecord *terminal, void *) {
    char record[kLength];
    FillRecord(record, kLength);
    PlaceField(record, kTimeAuthFlag, "0");
    PlaceField(record, kAccessFlag, "0");
    if (HasTimeAuthorisation(badge, terminal->TrmNam)) {
        PlaceField(record, kTimeAuthFlag, "1");
    }
    int hasAccess = LoadAccessProfile(badge, terminal->TrmNam, 32, 0);
    if (WalkMustStop()) {
        return BADGE_ABORTED;
    }
    if (!hasAccess) {
        // A badge whose access rows were all left out for length has access;
        // their lines tell why it gets no record.
        if (VerboseMode && BadgeAccess.refused == 0) {
            ConsolePrintf("Ausweis %s ohne Zutrittsberechtigung auf Terminal %s\n", badge->AswNum,
                        terminal->TrmNam);
        }
        return BADGE_SKIPPED;
    }
    PlaceField(record, kAccessFlag, "1");
    if (!BadgeNumberFits(badge, kBadgeNumber)) {
        return BADGE_SKIPPED;
    }
    // A record with access flag "1" and no booking class would be wrong.
    if (CountFittingAccessItems(badge, kBookingClass) == 0) {
        return BADGE_SKIPPED;
    }

    // Whatever its status, StoKtx is then either filled or still empty.
    LoadLocationText(badge);
    if (WalkMustStop()) {
        return BADGE_ABORTED;
    }
    PlaceField(record, kBadgeNumber, badge->AswNum);
    PlaceDateField(record, kValidFrom, badge->AswGvo);
    PlaceDateField(record, kValidUntil, badge->AswGbi);
    PlaceField(record, kConstantText, "XXXX,XX-");
    PlaceField(record, kFixedCode, "001");
    PlaceField(record, kLocation, badge->StoKtx);

    for (int i = 0; i < BadgeAccess.count; ++i) {
        const AccessItem *item = &BadgeAccess.items[i];
        // Left out and reported by CountFittingAccessItems.
        if (std::strlen(item->M35BKL) > kBookingClass.width) {
            continue;
        }
        PlaceField(record, kBookingClass, item->M35BKL);
        if (WriteBadgeBytes(record, kLength) != BADGE_WRITTEN) {
            return BADGE_ABORTED;
        }
    }
    return BADGE_WRITTEN;
}

} // namespace

int WriteMGDNL31P(const char *, TerminalRecord *terminal) {
    return WalkSucceeded(WalkBadges(terminal, HandleBadge, nullptr));
}
