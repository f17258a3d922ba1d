// The preflight's look at the character sets of the columns the generator
// reads: which are not latin1, and which of their values hold a character
// the download files cannot (no Windows-1252 form), with what the generator
// does with them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a line of the check is: a note, a warning (what a run does but may
// not be meant) or a problem (what makes a job fail or must be fixed).
enum FindingKind {
    FINDING_NOTE,
    FINDING_WARNING,
    FINDING_PROBLEM,
};

// One line of the check (for the columns: a problem for a badge, access row
// or terminal the generator would refuse).
struct CheckFinding {
    FindingKind kind;
    std::string text;
};

// Looks the read columns up and, for each that is not latin1, counts its
// values without a Windows-1252 form (one statement a column) and names the
// first few rows. Returns false when the connection was lost (a finding says
// so); statements that fail otherwise are findings too.
bool CheckTextColumns(std::vector<CheckFinding> *findings);

// A UTF-8 value of the installation as a line shows it: its Windows-1252
// form with "<U+XXXX>" for each character that has none.
std::string ShownUtf8(std::string_view utf8);
