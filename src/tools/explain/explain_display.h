// The MGDNL18P display of one badge on one terminal: the definitions of the
// terminal's display set and of the badge's own, which set the writer takes,
// and for each slot the label and value it wrote and why one is blank.
#pragma once

#include "common/records.h"
#include "tools/explain/explain_facts.h"
#include "tools/explain/explain_json.h"
#include "tools/explain/explain_text.h"
#include "writers/mgdnl18p.h"

#include <string>
#include <vector>

// A display set as the generator's definitions statement of one level sees
// it.
struct DisplaySet {
    bool terminalLevel;              // the terminal's set, else the badge's own
    Column name;                     // TrmSal or AswSal
    Column language;                 // TrmSpr or AswSpr
    std::vector<std::string> closed; // why the statement takes none of its definitions
    std::vector<DefinitionRow> rows; // every definition of the set
};

// One slot of the record as written, and how it came about.
struct DisplaySlot {
    int number;                   // 1 to 8
    std::string text;             // the slot's 20 columns
    bool blank;                   // all 20 columns blank
    MessageEntry entry;           // the writer's definition for it (MsdLfd 0: none)
    std::vector<std::string> why; // the label's and the value's story, or why it is blank
};

struct DisplayTrail {
    std::string model;              // the terminal's model as the generator reads it
    bool terminalKnown = false;     // terminalRow holds the row the generator takes
    TerminalRow terminalRow = {};   // for the licence and client definitions must have
    int shownSlots = 0;             // slots the model shows
    bool ownSets = false;           // the model shows a badge's own display set
    DisplaySet terminalSet;         // always looked up
    bool hasBadgeSet = false;       // the badge has a display set of its own
    DisplaySet badgeSet;            // when it has
    bool badgeSetUsed = false;      // the writer shows the badge's own set
    bool recordWritten = false;     // the writer wrote a record for the badge
    std::string noRecord;           // why not
    std::vector<DisplaySlot> slots; // when written
};

// What the trail has already read.
struct DisplayInput {
    TerminalRecord *terminal;       // as the generator looked it up
    const TerminalRow *terminalRow; // the row the generator takes, or null
    const BadgeRow *badge;          // the badge's row as stored
    const BadgeRecord *walked;      // the badge as the walk delivered it, or null
    std::string record;             // the writer's record for the badge, or empty
    std::string noRecord;           // why there is none
};

// Reads the definitions with preluxa-explain's statements, the writer's
// definitions table with the writer's own loader and the badge's time
// accounts with the generator's lookup, and puts the slots together. Returns
// 0 or the status of the first statement that failed.
int ExplainDisplay(const DisplayInput &input, DisplayTrail *display);

// The display as lines of the trail, indented under the file's line.
void ShowDisplay(const DisplayTrail &display, TrailText *text);

// The display as a JSON object.
JsonValue DisplayJson(const DisplayTrail &display);
