/*
 * Turns what the generator found for a badge into the one sentence saying why a writer wrote no
 * record for it. The checks run in a fixed order and the first that holds gives the reason; when
 * none does, the answer points to the generator's own lines. Field widths come from the MGDNL31P
 * layout, so the sentences and the limits stay in step with the file fields.
 */
#include "tools/explain/explain_reasons.h"

#include "shared/layouts.h"

namespace {

// The badge-number field of the fixed-length files.
constexpr size_t kNumberWidth = Mgdnl31p::kBadgeNumber.width;
// The booking-class field width, used by the sentence for a badge without a narrow access item.
constexpr size_t kClassWidth = Mgdnl31p::kBookingClass.width;

std::string NumberTooLong(const BadgeDecision &d) {
    return "the badge number has " + std::to_string(d.numberLength) +
           " characters, the file's field holds " + std::to_string(kNumberWidth);
}

std::string NoNarrowItem() {
    return "no access item has a booking class of at most " + std::to_string(kClassWidth) +
           " characters, and a record without one would grant the wrong doors";
}

const char kAllItemsLeftOut[] =
    "every access row was left out for a value too long for its field, or with a "
    "character without a Windows-1252 form, and a record "
    "without them would grant or deny the wrong doors";

} // namespace

std::string NoRecordReason(const std::string &function, const BadgeDecision &d) {
    // When no writer was handed a row, refused rows tell a cursor refusal apart from a badge the
    // statement never selects.
    if (d.handledRows == 0) {
        return d.refusedRows > 0 ? "the badge cursor refused the badge's row: a value too long "
                                   "for the generator's field, or with a character without a "
                                   "Windows-1252 form"
                                 : "the badge statement does not select the badge";
    }
    // Every function but IDSTAMM has the fixed-width badge-number and booking-class checks below.
    const bool fixedLength = function != "IDSTAMM";
    if (function == "MGDNL18P") {
        // Both lacks together get one sentence, else the time authorisation is named before the
        // personnel number.
        if (!d.time && !d.personnelNumber) {
            return "no time authorisation on this terminal and no personnel number (AswPnr)";
        }
        if (!d.time) {
            return "no time authorisation on this terminal: MGDNL18P holds only badges that may "
                   "book time";
        }
        if (!d.personnelNumber) {
            return "no personnel number (AswPnr): MGDNL18P leaves such badges out";
        }
        if (d.numberLength > kNumberWidth) {
            return NumberTooLong(d);
        }
        return "see the generator's lines";
    }
    if (function == "MGDNL31P") {
        // Without items, refused items mean the lookup left every row out, otherwise the terminal
        // gives no access at all.
        if (d.items == 0) {
            return d.refusedItems > 0 ? kAllItemsLeftOut
                                      : "no access profile on this terminal: MGDNL31P holds "
                                        "access items only";
        }
    } else {
        // MGDNL17P, MGDNL60P and IDSTAMM ask both lookups first.
        if (d.items == 0 && d.refusedItems > 0) {
            // Any function name but MGDNL18P and MGDNL31P takes this branch; refused items are
            // named before a plain lack of time and access, and time alone lets the badge pass on
            // to the width checks.
            return kAllItemsLeftOut;
        }
        if (!d.time && d.items == 0) {
            return "neither time authorisation nor access on this terminal";
        }
    }
    if (fixedLength && d.numberLength > kNumberWidth) {
        return NumberTooLong(d);
    }
    // Only when there are items and none fits: for MGDNL60P with 2 items, 0 narrow and a number
    // that fits, this is the reason.
    if (fixedLength && d.items > 0 && d.narrowItems == 0) {
        return NoNarrowItem();
    }
    return "see the generator's lines";
}
