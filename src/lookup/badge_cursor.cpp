#include "lookup/badge_cursor.h"

#include "common/console.h"
#include "common/padding.h"
#include "common/refusal.h"
#include "common/text.h"
#include "db/db.h"
#include "lookup/statements.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Columns of both statements.
enum BadgeColumn {
    kColAswNum,
    kColAswGvo,
    kColAswGbi,
    kColAswPnr,
    kColAswBkl,
    kColAswGrp,
    kColAswAan,
    kColAswAtp,
    kColAwvSto,
    kColAswSal,
    kColAswBk2,
    kColAswSpr,
    kColAswPin,
};

thread_local DbCursor BadgeCursor;

// The row FetchBadge refused last: its badge number and the value that made
// it refuse the row, for ReportBadgeRefusal.
struct BadgeRefusal {
    char badgeNumber[256]; // the row's AswNum, right-trimmed, cut to the buffer
    const char *field;     // the field the value did not fit
    size_t length;         // characters of the value
    size_t limit;          // characters the field holds; 0: the number is empty
    char32_t code;         // a character without a Windows-1252 form, or 0: too long
};

thread_local BadgeRefusal LastRefusal;

// The right-trimmed text of a column of the current row; an empty text for
// NULL. Trimming works in the stored result, which belongs to this fetch.
const char *ColumnText(int column) {
    char *value = CurrentRow[column];
    return value == nullptr ? "" : TrimRight(value);
}

// Notes a value that does not fit its field, so that the badge is refused
// instead of being written with a cut identifier.
int Refuse(const char *badgeNumber, const char *fieldName, size_t length, size_t capacity) {
    // The number is only shown and compared with the next row's; a number
    // too long for the buffer is far too long for any file anyway.
    std::snprintf(LastRefusal.badgeNumber, sizeof LastRefusal.badgeNumber, "%s", badgeNumber);
    LastRefusal.field = fieldName;
    LastRefusal.length = length;
    LastRefusal.limit = capacity - 1;
    LastRefusal.code = 0;
    return 0;
}

// The identifying values of the row that the files would get with a '?' for
// a character they cannot hold, in the order they are checked.
constexpr struct {
    BadgeColumn column;
    const char *name;
} kIdentifyingColumns[] = {
    {kColAswNum, "AswNum"}, {kColAwvSto, "AwvSto"}, {kColAswPnr, "AswPnr"},
    {kColAswBkl, "AswBkl"}, {kColAswBk2, "AswBk2"}, {kColAswPin, "AswPin"},
    {kColAswSal, "AswSal"},
};

// Notes the first identifying value of the row with a character that has no
// Windows-1252 form: the badge is refused rather than written with a changed
// value, which could match another badge or booking class. The booking class
// counts only where it is taken from. Returns 1 when there is none.
int CheckUnmapped(const char *number, BadgeColumn bookingClassColumn) {
    if (!BadgeCursor.rowUnmapped) {
        return 1; // nothing replaced in any column: the usual row, checked once
    }
    const DbUnmappedChar *numberUnmapped = DbUnmapped(&BadgeCursor, kColAswNum);
    for (const auto &identifying : kIdentifyingColumns) {
        if ((identifying.column == kColAswBkl || identifying.column == kColAswBk2) &&
            identifying.column != bookingClassColumn) {
            continue;
        }
        const DbUnmappedChar *unmapped = DbUnmapped(&BadgeCursor, identifying.column);
        if (unmapped == nullptr) {
            continue;
        }
        // The number as sent, so that it cannot be taken for another badge's.
        const std::string shown = numberUnmapped != nullptr ? ShownText(*numberUnmapped) : number;
        std::snprintf(LastRefusal.badgeNumber, sizeof LastRefusal.badgeNumber, "%s",
                      shown.c_str());
        TrimRight(LastRefusal.badgeNumber);
        LastRefusal.field = identifying.name;
        LastRefusal.length = 0;
        LastRefusal.limit = 1;
        LastRefusal.code = unmapped->code;
        return 0;
    }
    return 1;
}

// A number of only blanks and tabs stays as it is after right-trimming, and
// is as empty as "" to a terminal.
bool IsBlankText(const char *text) {
    return text[std::strspn(text, " \t")] == '\0';
}

int PutText(char *field, size_t capacity, const char *value, const char *badgeNumber,
            const char *fieldName) {
    if (CopyText(field, capacity, value)) {
        return 1;
    }
    return Refuse(badgeNumber, fieldName, std::strlen(value), capacity);
}

int PutZeroPadded(char *field, size_t capacity, const char *value, size_t width,
                  const char *badgeNumber, const char *fieldName) {
    if (PadLeftWithZeros(field, capacity, value, width)) {
        return 1;
    }
    return Refuse(badgeNumber, fieldName, PaddedLength(value, width), capacity);
}

int PutBlankPadded(char *field, size_t capacity, const char *value, size_t width,
                   const char *badgeNumber, const char *fieldName) {
    if (PadRightWithBlanks(field, capacity, value, width)) {
        return 1;
    }
    return Refuse(badgeNumber, fieldName, PaddedLength(value, width), capacity);
}

// "%d" of the number into the field; two of them for every badge.
int PutNumber(char *field, size_t capacity, int number, const char *badgeNumber,
              const char *fieldName) {
    char digits[16];
    char *end = std::to_chars(digits, digits + sizeof digits - 1, number).ptr;
    *end = '\0';
    return PutText(field, capacity, digits, badgeNumber, fieldName);
}

// Fills the master-data fields of `badge` from the current row, in the order
// of the record description. Returns 1, or 0 after reporting the first value
// that does not fit.
int FillBadge(BadgeRecord *badge) {
    const char *number = ColumnText(kColAswNum);
    const char *bookingClass = ColumnText(kColAswBkl);
    BadgeColumn bookingClassColumn = kColAswBkl;
    if (bookingClass[0] == '\0') {
        bookingClass = ColumnText(kColAswBk2);
        bookingClassColumn = kColAswBk2;
    }
    int badgeType = 0;
    if (CurrentRow[kColAswAtp] != nullptr) {
        badgeType = ParseLeadingDecimal(CurrentRow[kColAswAtp]);
    }
    int language = 1;
    if (CurrentRow[kColAswSpr] != nullptr) {
        language = ParseLeadingDecimal(CurrentRow[kColAswSpr]);
    }

    if (IsBlankText(number)) {
        return Refuse(number, "AswNum", std::strlen(number), 1);
    }
    if (!CheckUnmapped(number, bookingClassColumn)) {
        return 0;
    }
    if (!PutText(badge->AswNum, sizeof badge->AswNum, number, number, "AswNum") ||
        !PutText(badge->AswGvo, sizeof badge->AswGvo, ColumnText(kColAswGvo), number, "AswGvo") ||
        !PutText(badge->AswGbi, sizeof badge->AswGbi, ColumnText(kColAswGbi), number, "AswGbi") ||
        !PutZeroPadded(badge->AwvSto, sizeof badge->AwvSto, ColumnText(kColAwvSto), 8, number,
                       "AwvSto") ||
        !PutText(badge->AswPnr, sizeof badge->AswPnr, ColumnText(kColAswPnr), number, "AswPnr") ||
        !PutBlankPadded(badge->AswBkl, sizeof badge->AswBkl, bookingClass, 3, number, "AswBkl")) {
        return 0;
    }

    // The group is never written to a download file, so a longer one is cut
    // to the field instead of refusing the badge.
    const char *group = ColumnText(kColAswGrp);
    size_t groupLength = std::strlen(group);
    if (groupLength >= sizeof badge->AswGrp) {
        groupLength = sizeof badge->AswGrp - 1;
    }
    std::memcpy(badge->AswGrp, group, groupLength);
    badge->AswGrp[groupLength] = '\0';

    return PutNumber(badge->AswAtp, sizeof badge->AswAtp, badgeType, number, "AswAtp") &&
           PutNumber(badge->AswSpr, sizeof badge->AswSpr, language, number, "AswSpr") &&
           PutText(badge->AswPin, sizeof badge->AswPin, ColumnText(kColAswPin), number, "AswPin") &&
           PutText(badge->AswSal, sizeof badge->AswSal, ColumnText(kColAswSal), number, "AswSal");
}

} // namespace

int OpenBadgeCursor(const TerminalRecord *terminal) {
    if (terminal->AssignmentCount > 0) {
        return RunStatement(&BadgeCursor, kBadgeStatementForTerminal, {terminal->TrmNam});
    }
    return RunStatement(&BadgeCursor, kBadgeStatementGeneral, {});
}

int FetchBadge(BadgeRecord *badge) {
    DbStatus = DbFetch(&BadgeCursor, &CurrentRow);
    if (DbStatus != 0) {
        return DbStatus;
    }
    // Staged so that a refused row leaves the caller's record as it was, and
    // so that nothing of the previous row can remain in a field.
    BadgeRecord row = {};
    if (!FillBadge(&row)) {
        return BADGE_REFUSED;
    }
    std::memcpy(badge->AswNum, row.AswNum, sizeof row.AswNum);
    std::memcpy(badge->AswGvo, row.AswGvo, sizeof row.AswGvo);
    std::memcpy(badge->AswGbi, row.AswGbi, sizeof row.AswGbi);
    std::memcpy(badge->AwvSto, row.AwvSto, sizeof row.AwvSto);
    std::memcpy(badge->AswPnr, row.AswPnr, sizeof row.AswPnr);
    std::memcpy(badge->AswBkl, row.AswBkl, sizeof row.AswBkl);
    std::memcpy(badge->AswGrp, row.AswGrp, sizeof row.AswGrp);
    std::memcpy(badge->AswAtp, row.AswAtp, sizeof row.AswAtp);
    std::memcpy(badge->AswSpr, row.AswSpr, sizeof row.AswSpr);
    std::memcpy(badge->AswPin, row.AswPin, sizeof row.AswPin);
    std::memcpy(badge->AswSal, row.AswSal, sizeof row.AswSal);
    return 0;
}

const char *RefusedBadgeNumber() {
    return LastRefusal.badgeNumber;
}

void ReportBadgeRefusal() {
    if (LastRefusal.limit == 0) {
        ConsolePrintf("Ausweis ohne Nummer nicht in Datei gestellt: AswNum leer\n");
        return;
    }
    if (LastRefusal.code != 0) {
        ReportUnmappedBadge(LastRefusal.badgeNumber, LastRefusal.field, LastRefusal.code);
        return;
    }
    ReportRefusedBadge(LastRefusal.badgeNumber, LastRefusal.field, LastRefusal.length,
                       LastRefusal.limit);
}

long BadgeCursorRowCount() {
    return static_cast<long>(DbRowCount(&BadgeCursor));
}

int CloseBadgeCursor() {
    DbStatus = DbFree(&BadgeCursor);
    return DbStatus;
}
