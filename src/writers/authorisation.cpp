/*
 * Holds the authorisation steps the badge writers share. LoadAuthorisation decides from the time
 * and access lookups whether a badge is written, and PlaceAuthorisation fills its flags and reader
 * numbers. CountFittingAccessItems and WriteAccessRecords turn each usable access item into one
 * record, sent through WriteBadgeBytes to the download file.
 */
#include "writers/authorisation.h"

#include "common/console.h"
#include "common/run_state.h"
#include "lookup/access.h"
#include "writers/download_output.h"
#include "shared/layouts.h"
#include "writers/reader_fields.h"
#include "writers/record_checks.h"

#include <cstdio>
#include <cstring>

BadgeOutcome LoadAuthorisation(BadgeRecord *badge, const TerminalRecord *terminal,
                               long highestReader, int markReaders, Authorisation *result) {
    result->time = HasTimeAuthorisation(badge, terminal->TrmNam);
    result->access = LoadAccessProfile(badge, terminal->TrmNam, highestReader, markReaders);
    // The stop check follows both lookups, so a lost run is reported before an empty result could
    // be taken for a plain skip.
    if (WalkMustStop()) {
        return BADGE_ABORTED;
    }
    // No access with refused rows means every access row was left out, so the badge is skipped
    // even when it has time authorisation.
    if (!result->access && BadgeAccess.refused > 0) {
        return BADGE_SKIPPED;
    }
    if (!result->time && !result->access) {
        if (VerboseMode) {
            ConsolePrintf("Ausweis %s ohne Zeit-/Zutrittsberechtigung auf Terminal %s\n",
                        badge->AswNum, terminal->TrmNam);
        }
        return BADGE_SKIPPED;
    }
    return BADGE_WRITTEN;
}

void PlaceAuthorisation(char *record, const RecordField &timeFlag, const RecordField &accessFlag,
                        const Authorisation &authorisation, const BadgeRecord *badge, int readers) {
    PlaceField(record, timeFlag, authorisation.time ? "1" : "0");
    PlaceField(record, accessFlag, authorisation.access ? "1" : "0");
    if (authorisation.access) {
        PlaceReaderNumbers(record, badge, readers);
    }
}

int CountFittingAccessItems(const BadgeRecord *badge, const RecordField &field) {
    int fitting = 0;
    for (int i = 0; i < BadgeAccess.count; ++i) {
        if (BookingClassFits(badge, &BadgeAccess.items[i], field)) {
            ++fitting;
        }
    }
    return fitting;
}

BadgeOutcome WriteAccessRecords(char *record, size_t length, const BadgeRecord *badge,
                                int classReaders, const RecordField &field) {
    for (int i = 0; i < BadgeAccess.count; ++i) {
        const AccessItem *item = &BadgeAccess.items[i];
        // Left out and reported by CountFittingAccessItems.
        if (std::strlen(item->M35BKL) > field.width) {
            continue;
        }
        PlaceReaderClasses(record, badge, classReaders, item->M35BKL);
        if (WriteBadgeBytes(record, length) != BADGE_WRITTEN) {
            return BADGE_ABORTED;
        }
    }
    return BADGE_WRITTEN;
}

BadgeOutcome WriteBadgeBytes(const char *bytes, size_t length) {
    return WriteToDownloadFile(bytes, length) ? BADGE_WRITTEN : BADGE_ABORTED;
}
