// Why a writer wrote no record for a badge, in the order the writers decide.
#pragma once

#include <cstddef>
#include <string>

// What the generator found for the badge on the terminal.
struct BadgeDecision {
    int handledRows;      // rows of the badge statement a writer is handed
    int refusedRows;      // rows the badge cursor refused
    bool time;            // time authorisation
    int items;            // access items
    int refusedItems;     // access rows the lookup left out
    int narrowItems;      // items whose booking class fits 3 characters
    size_t numberLength;  // characters of the badge number
    bool personnelNumber; // AswPnr is not empty
};

// The reason for an upper-case function name, one sentence without a final
// stop.
std::string NoRecordReason(const std::string &function, const BadgeDecision &decision);
