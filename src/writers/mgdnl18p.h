// The display-text file MGDNL18P: one 173-character record per badge, the
// badge number and eight display slots of a label and the badge's value for
// it, records following one another without line terminator.
#pragma once

#include "common/records.h"
#include "lookup/messages.h"
#include "shared/layouts.h"

// The display definitions of one display set: slot n-1 holds the definition
// whose MsdLfd is n; a slot without one stays all zero.
struct MessageTable {
    MessageEntry Slot[Mgdnl18p::kSlots];
};

// The models whose display differs: one shows a badge's own display set
// instead of the terminal's, one shows slots 1 to 4 only.
inline constexpr char kModelWithOwnSets[] = "7744-010";
inline constexpr char kModelWithFourSlots[] = "7598-002";
inline constexpr int kShownSlotsOfFourSlotModel = 4;

inline constexpr int kFirstShiftableSlot = 5; // MsdSpl 2 shifts the labels of slots 5 to 8
inline constexpr int kShiftedLabel = 2;

// Value codes "#W<n>": the date, the time-account slots, the free texts.
inline constexpr char kDateCode[] = "#W1";
inline constexpr int kFirstTimeAccountCode = 2;
inline constexpr int kLastTimeAccountCode = 16;
inline constexpr int kFirstFreeTextCode = 21;
inline constexpr int kLastFreeTextCode = 30;

// Only free texts are longer; they cover the whole slot.
inline constexpr size_t kLongestSlotValue = 10;

enum DefinitionList { TERMINAL_DEFINITIONS, BADGE_DEFINITIONS };

// Loads a definitions list (key: the terminal name or the badge number) into
// a zero-filled table, each definition into the slot of its MsdLfd (a later
// one with the same number replaces the earlier, one outside 1 to 8 is left
// out). A failed statement leaves slots empty and stays latched.
void LoadMessageTable(MessageTable *table, DefinitionList list, const char *key);

// The number n of a value code "#W<n>" written without leading zero, or 0
// for any other text.
int ValueCodeNumber(const char *code);

// Writes the file for the terminal to the open download file (the path is not
// used). Returns 1 when every badge was processed, 0 when the walk ended with
// an error.
int WriteMGDNL18P(const char *downloadPath, TerminalRecord *terminal);
