// The preflight's look at the character sets of the columns the generator
// reads: which are not latin1, and which of their values hold a character
// the download files cannot (no Windows-1252 form), with what the generator
// does with them.
#pragma once

#include <string>
#include <vector>

// One line of the check: a problem (for the columns: a badge, access row or
// terminal the generator would refuse) or a note.
struct CheckFinding {
    bool problem;
    std::string text;
};

// Looks the read columns up and, for each that is not latin1, counts its
// values without a Windows-1252 form (one statement a column) and names the
// first few rows. Returns false when the connection was lost (a finding says
// so); statements that fail otherwise are findings too.
bool CheckTextColumns(std::vector<CheckFinding> *findings);
