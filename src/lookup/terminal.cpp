#include "lookup/terminal.h"

#include "common/console.h"
#include "common/text.h"
#include "db/db.h"
#include "lookup/one_shot_cursor.h"
#include "lookup/statements.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies a right-trimmed column into its field. A value that does not fit is
// reported and the field stays empty: a cut model or display-set code would
// silently select the wrong display texts.
int TakeTerminalField(char *field, size_t capacity, unsigned int column,
                      const TerminalRecord *terminal, const char *fieldName) {
    char *value = CurrentRow[column];
    if (value == nullptr) {
        return 1;
    }
    // Nor may a character the client cannot hold be turned into another.
    const DbUnmappedChar *unmapped = DbUnmapped(&OneShotCursor, column);
    if (unmapped != nullptr) {
        ConsolePrintf("Terminal %s: %s mit Zeichen U+%04X ohne Windows-1252-Form\n",
                    terminal->TrmNam, fieldName, static_cast<unsigned>(unmapped->code));
        return 0;
    }
    TrimRight(value);
    if (CopyText(field, capacity, value)) {
        return 1;
    }
    ConsolePrintf("Terminal %s: %s zu lang (%zu Zeichen, hoechstens %zu)\n", terminal->TrmNam,
                fieldName, std::strlen(value), capacity - 1);
    return 0;
}

// Number of terminal rows of the name, whatever their status; -1 when the
// statement failed (its status is in DbStatus).
int CountTerminalRows(const TerminalRecord *terminal) {
    if (RunStatement(&OneShotCursor, kTerminalRowCountStatement, {terminal->TrmNam}) != 0) {
        return -1;
    }
    DbStatus = DbFetch(&OneShotCursor, &CurrentRow);
    int rows = -1;
    if (DbStatus == 0) {
        rows = CurrentRow[0] != nullptr ? ParseLeadingDecimal(CurrentRow[0]) : 0;
    }
    DbFree(&OneShotCursor);
    return rows;
}

} // namespace

int LookupTerminal(TerminalRecord *terminal) {
    if (RunStatement(&OneShotCursor, kTerminalStatement, {terminal->TrmNam}) != 0) {
        return DbStatus;
    }
    DbStatus = DbFetch(&OneShotCursor, &CurrentRow);
    int fits = 1;
    if (DbStatus == 0) {
        // Only the first row counts, even if the name is not unique.
        fits &= TakeTerminalField(terminal->TRMMOD, sizeof terminal->TRMMOD, 0, terminal,
                                  "TRMMOD");
        fits &= TakeTerminalField(terminal->TRMSAL, sizeof terminal->TRMSAL, 1, terminal,
                                  "TRMSAL");
    }
    const bool activeRow = DbStatus == 0;
    DbFree(&OneShotCursor);
    if (!fits) {
        // The run ends here, so the assignment count is not needed.
        return TERMINAL_FIELD_TOO_LONG;
    }
    if (!activeRow && DbStatus == NO_MORE_ROWS) {
        int rows = CountTerminalRows(terminal);
        if (rows < 0) {
            return DbStatus;
        }
        if (rows == 0) {
            return TERMINAL_NOT_FOUND;
        }
    }

    if (RunStatement(&OneShotCursor, kAssignmentCountStatement, {terminal->TrmNam}) != 0) {
        return DbStatus;
    }
    DbStatus = DbFetch(&OneShotCursor, &CurrentRow);
    if (DbStatus == 0 && CurrentRow[0] != nullptr) {
        terminal->AssignmentCount = ParseLeadingDecimal(CurrentRow[0]);
    }
    int status = DbStatus;
    DbFree(&OneShotCursor);
    return status;
}
