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
// or NULL), then the template's columns. False when a part cannot be
// formatted.
bool FormatTerminalGroupStatement(const TerminalGroupParts &parts,
                                  const std::vector<std::string> &terminals, std::string *text);

// The rows of the terminal at `position` (0 for the first) of a joint result
// of `terminals` terminals: those whose condition column for it reads 1, in
// their order, each with the badge number as the one key column and the
// template's columns after it, as its own keyed statement would have sent
// them.
void TakeTerminalRows(const DbKeptRows &joint, unsigned int terminals, unsigned int position,
                      DbKeptRows *rows);
