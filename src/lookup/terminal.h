// The run's terminal: model, display-set code and number of active client
// assignments.
#pragma once

#include "common/records.h"

// Returned by LookupTerminal when the database holds a model or display-set
// code longer than its field, or with a character without a Windows-1252
// form; a line naming the terminal and the field has been printed and the
// run must not go on with a cut or changed value.
constexpr int TERMINAL_FIELD_TOO_LONG = -2;

// Returned by LookupTerminal when the terminal table has no row of that name
// at all, active or not: a mistyped name would otherwise walk every badge of
// the installation into the file. Nothing has been printed.
constexpr int TERMINAL_NOT_FOUND = -3;

// Fills TRMMOD, TRMSAL and AssignmentCount of a record whose TrmNam is set.
// Returns the status of the last DbFetch (0, NO_MORE_ROWS, -1), the error of
// a failed DbExecute, TERMINAL_FIELD_TOO_LONG or TERMINAL_NOT_FOUND. A
// terminal whose rows are all inactive (status 4 or 8) is found, with empty
// TRMMOD and TRMSAL.
int LookupTerminal(TerminalRecord *terminal);
