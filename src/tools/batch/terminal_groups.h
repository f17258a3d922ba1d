// Keyed statements asked for several terminals at once (see
// SplitTerminalCondition in keyed_statements.h): the joint statement, and
// each terminal's rows taken out of its result.
#pragma once

#include "db/kept_rows.h"
#include "tools/batch/keyed_statements.h"

#include <string>
#include <vector>

// The joint statement for the terminals, in their order. Its rows carry the
// badge number, then for each terminal whether its condition holds (1, 0,
// or NULL), then the template's columns. For a count asked only whether it
// is above zero (`countOnly`) and parts that are `groupable`, it gives one
// row per badge, whose terminal columns say whether any of its rows holds
// the condition. False when a part cannot be formatted.
bool FormatTerminalGroupStatement(const TerminalGroupParts &parts,
                                  const std::vector<std::string> &terminals, bool countOnly,
                                  std::string *text);

// Whether a row of a joint statement is that of the terminal at `position`
// (0 for the first): its condition column reads 1.
bool IsTerminalRow(MYSQL_ROW row, const unsigned long *lengths, unsigned int position);

// Appends a row of a joint statement of `terminals` terminals, `columns`
// columns in all, as the terminal's own keyed statement would have sent it:
// the badge number, then the template's columns. `rows` was started with
// those columns' types (TerminalRowTypes).
void AppendTerminalRow(DbKeptRows *rows, unsigned int terminals, unsigned int columns,
                       MYSQL_ROW row, const unsigned long *lengths);

// The column types of a terminal's rows, from the joint statement's.
std::vector<bool> TerminalRowTypes(unsigned int terminals, unsigned int columns,
                                   const MYSQL_FIELD *fields);
