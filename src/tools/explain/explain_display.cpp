/*
 * Explains the MGDNL18P display for one badge at one terminal. ExplainDisplay gathers the
 * terminal's and the badge's display sets with their definition rows and the reasons a set is
 * closed, and decides which set the model shows. When a full record was written, BuildSlots cuts
 * each slot out of it and pairs it with the message table entry to tell why its label and value
 * read as they do. ShowDisplay prints the resulting DisplayTrail as lines and DisplayJson as a
 * JSON object, both only from what ExplainDisplay stored. WhyNotTaken and TakenRow hold the one
 * rule for whether a definition row counts.
 */
#include "tools/explain/explain_display.h"

#include "common/text.h"
#include "lookup/time_accounts.h"
#include "shared/layouts.h"

#include <cstdio>
#include <cstring>

namespace {

using Mgdnl18p::kSlots;

// Columns are 1-based: a field at column 5 with width 3 is substr(4, 3) and needs at least 7
// characters; a shorter record gives an empty text, not a partial one.
std::string Columns(const std::string &record, const RecordField &field) {
    if (record.size() < field.column - 1 + field.width) {
        return "";
    }
    return record.substr(field.column - 1, field.width);
}

bool AllBlank(const std::string &text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

// False for a missing column as well as for one of blanks only; an empty string counts as blank.
bool Filled(const Column &value) {
    return value && !AllBlank(*value);
}

std::string SetTitle(const DisplaySet &set) {
    return std::string(set.terminalLevel ? "the terminal's" : "the badge's own") + " display set " +
           Show(set.name) + " in language " + Show(set.language);
}

// A NULL number gives 0, which matches no slot from 1 up, so such a row is never taken for a slot.
int RowNumber(const DefinitionRow &row) {
    return row.number ? ParseLeadingDecimal(row.number->c_str()) : 0;
}

// Why the definitions statement leaves the definition out for its own
// columns; the set's closing reasons come on top.
std::vector<std::string> WhyNotTaken(const DefinitionRow &row, const DisplaySet &set,
                                     const TerminalRow *terminal) {
    // An empty list means the statement's own columns let the row through; callers check the set's
    // closing reasons separately.
    std::vector<std::string> why;
    if (!row.ownerTaken) {
        why.push_back("its licence " + Show(row.licence) + " and client " + Show(row.client) +
                      " are not the terminal's licence " +
                      (terminal ? Show(terminal->licence) : "?") + " and client " +
                      (terminal ? Show(terminal->client) : "?") + ", and its creator " +
                      Show(row.creator) + " is not KORVALD");
    }
    if (!row.statusTaken) {
        why.push_back("status " + Show(row.status) + " (4 and 8 mean deleted)");
    }
    if (row.labelRows == 0) {
        why.push_back("list 220001 has no label choice " + Show(row.labelChoice) + " in language " +
                      Show(set.language));
    }
    return why;
}

// The last definition of the number the statement delivers: the one whose
// entry the writer keeps for the slot.
const DefinitionRow *TakenRow(const DisplaySet &set, int number, const TerminalRow *terminal) {
    // Each qualifying row overwrites taken, so the last one in the statement's order wins; a
    // closed set gives null for every number.
    const DefinitionRow *taken = nullptr;
    for (const DefinitionRow &row : set.rows) {
        if (RowNumber(row) == number && set.closed.empty() &&
            WhyNotTaken(row, set, terminal).empty()) {
            taken = &row;
        }
    }
    return taken;
}

std::string AccountColumn(const char *prefix, int number) {
    char name[16];
    // For example ("TswW", 5) gives "TswW05".
    std::snprintf(name, sizeof name, "%s%02d", prefix, number);
    return name;
}

// Why the slot holds no definition.
std::string NoDefinition(const DisplaySet &set, int number, const TerminalRow *terminal) {
    // A closed set explains the blank on its own, before any row is looked at.
    if (!set.closed.empty()) {
        return "blank: the generator takes no definition of " + SetTitle(set) + ": " +
               Join(set.closed, "; ");
    }
    std::vector<std::string> rows;
    for (const DefinitionRow &row : set.rows) {
        if (RowNumber(row) == number) {
            // Each row with this number adds its reasons, joined by commas; the rows are then
            // separated by semicolons.
            rows.push_back(Join(WhyNotTaken(row, set, terminal), ", "));
        }
    }
    if (rows.empty()) {
        return "blank: " + SetTitle(set) + " has no definition " + std::to_string(number);
    }
    return "blank: definition " + std::to_string(number) + " of " + SetTitle(set) +
           " is not taken: " + Join(rows, "; ");
}

std::string LabelStory(const MessageEntry &entry, const DefinitionRow *row, bool terminalLevel) {
    std::string label = Trimmed(entry.Txt);
    if (AllBlank(label)) {
        // At terminal level the own text is named as the cause only when it holds more than
        // blanks; at badge level any non-NULL own text, even an empty one, is.
        if (row != nullptr && row->ownText && (!terminalLevel || !Trimmed(*row->ownText).empty())) {
            return "no label: its own text (MsdTxt) is " +
                   std::string(row->ownText->empty() ? "empty" : "blanks");
        }
        if (row != nullptr) {
            return "no label: label choice " + Show(row->labelChoice) +
                   " of list 220001 has no text";
        }
        return "no label";
    }
    std::string story = "label " + Quote(label);
    // The same rule decides whether the label is credited to the own text or to the label choice.
    if (row != nullptr && row->ownText && (!terminalLevel || Filled(row->ownText))) {
        story += " (its own text, MsdTxt)";
    } else if (row != nullptr) {
        story += " (label choice " + Show(row->labelChoice) + " of list 220001)";
    }
    // Only slots from kFirstShiftableSlot on are reported as shifted by MsdSpl kShiftedLabel.
    if (entry.MsdLfd >= kFirstShiftableSlot && entry.MsdSpl == kShiftedLabel) {
        story += ", shifted one column to the right (MsdSpl 2)";
    }
    return story;
}

// The balance or free text a value code names, as LoadTimeAccounts filled it.
std::string AccountStory(const std::string &code, const std::string &column, const char *value,
                         bool rowFound) {
    // Checked first: without a time-account row the value is not explained from its column.
    if (!rowFound) {
        return "no value: " + code + " names " + column +
               ", and the badge has no time-account row (O2002TSW)";
    }
    // An empty string is reported as NULL as well.
    if (value == nullptr || value[0] == '\0') {
        return "no value: " + code + " names " + column + ", which is NULL";
    }
    std::string story = "value " + code + ", " + column + " " + Quote(value);
    // Lengths are in bytes. A value beyond kLongestSlotValue spills over the label, and one beyond
    // slot 1's value width is cut to that width, which is used for every slot.
    if (std::strlen(value) > kLongestSlotValue) {
        story += ": covers the whole slot, its label included";
    } else if (std::strlen(value) > Mgdnl18p::ValueField(1).width) {
        story += ": cut to the " + std::to_string(Mgdnl18p::ValueField(1).width) + " value columns";
    }
    return story;
}

std::string ValueStory(const MessageEntry &entry, const DefinitionRow *row, const DisplaySet &set,
                       bool firstDate, const BadgeRecord &accounts, bool accountsFound) {
    const std::string code = entry.Con;
    // No value code in the entry: either the row has no value choice, or list 220002 has no code
    // for it.
    if (code.empty()) {
        if (row != nullptr && !row->valueChoice) {
            return "no value: no value choice (MsdWrt NULL)";
        }
        return "no value: list 220002 has no value code for value choice " +
               (row ? Show(row->valueChoice) : "?") + " in language " + Show(set.language);
    }
    // Only the first #W1 slot is described as reaching into the label's last column; later ones
    // are cut.
    if (code == kDateCode) {
        return std::string("value #W1, today's date") +
               (firstDate ? ", reaching into the label's last column"
                          : ": not the first #W1 slot, cut to the value's columns");
    }
    const int number = ValueCodeNumber(code.c_str());
    // Balance codes name TswW with the code's own number. Free-text codes name TswF counted from
    // 1: kFirstFreeTextCode gives TswF01, the next gives TswF02.
    if (number >= kFirstTimeAccountCode && number <= kLastTimeAccountCode) {
        return AccountStory(code, "balance " + AccountColumn("TswW", number),
                            TimeAccountSlot(&accounts, number), accountsFound);
    }
    if (number >= kFirstFreeTextCode && number <= kLastFreeTextCode) {
        const int text = number - kFirstFreeTextCode + 1;
        return AccountStory(code, "free text " + AccountColumn("TswF", text),
                            FreeTextField(&accounts, text), accountsFound);
    }
    return "no value: value code " + Quote(code) +
           " names no value (#W1 the date, #W2 to #W16 balances, #W21 to #W30 free texts)";
}

void BuildSlots(const DisplayInput &input, DisplayTrail *display) {
    // The entries come from the set the writer uses: the badge's own, keyed by badge number, when
    // badgeSetUsed, else the terminal's, keyed by terminal name.
    const DisplaySet &set = display->badgeSetUsed ? display->badgeSet : display->terminalSet;
    MessageTable table;
    LoadMessageTable(&table, display->badgeSetUsed ? BADGE_DEFINITIONS : TERMINAL_DEFINITIONS,
                     display->badgeSetUsed ? input.walked->AswNum : input.terminal->TrmNam);
    // LoadTimeAccounts fills a copy of the walked badge record; 0 means the badge's time-account
    // row was found.
    BadgeRecord accounts = *input.walked;
    const bool accountsFound = LoadTimeAccounts(&accounts) == 0;
    bool dateShown = false;
    for (int n = 1; n <= kSlots; ++n) {
        DisplaySlot slot = {};
        slot.number = n;
        slot.text = Columns(input.record, Mgdnl18p::SlotField(n));
        slot.blank = AllBlank(slot.text);
        slot.entry = table.Slot[n - 1];
        // Slots past the model's shown count are blanked whatever their definition; MsdLfd 0 means
        // the table holds no definition for the slot.
        if (n > display->shownSlots) {
            slot.why.push_back("blanked: model " + display->model + " shows slots 1 to " +
                               std::to_string(display->shownSlots) + " only");
        } else if (slot.entry.MsdLfd == 0) {
            slot.why.push_back(NoDefinition(set, n, input.terminalRow));
        } else {
            const DefinitionRow *row = TakenRow(set, n, input.terminalRow);
            // dateShown marks the first #W1 among the shown, defined slots, the only one treated
            // as reaching into the label column.
            const bool firstDate = !dateShown && std::strcmp(slot.entry.Con, kDateCode) == 0;
            dateShown = dateShown || firstDate;
            slot.why.push_back(LabelStory(slot.entry, row, set.terminalLevel));
            slot.why.push_back(
                ValueStory(slot.entry, row, set, firstDate, accounts, accountsFound));
        }
        display->slots.push_back(slot);
    }
}

// `shown`: the writer shows this set for the badge.
std::string DefinitionLine(const DefinitionRow &row, const DisplaySet &set,
                           const TerminalRow *terminal, int shownSlots, bool shown) {
    std::string label = "label choice " + Show(row.labelChoice);
    if (row.label) {
        label += " " + Quote(Trimmed(*row.label));
    }
    std::string value = "value choice " + Show(row.valueChoice);
    value += row.valueCode ? " " + Quote(Trimmed(*row.valueCode)) : " (no value code)";
    std::string line = "definition " + Show(row.number) + ": " + label + ", own text " +
                       (row.ownText ? Quote(Trimmed(*row.ownText)) : "NULL") + ", " + value +
                       ", MsdSpl " + Show(row.column) + ", licence " + Show(row.licence) +
                       ", client " + Show(row.client) + ", creator " + Show(row.creator) + ", " +
                       Status(row.status, row.statusTaken) + ": ";
    // The first check that applies wins: the row's own reasons, a closed set, a number outside 1
    // to kSlots, a set not shown. Only then is the slot named, with notes for slots the model
    // hides and rows a later one replaces.
    std::vector<std::string> why = WhyNotTaken(row, set, terminal);
    const int number = RowNumber(row);
    if (!why.empty()) {
        return line + "not taken: " + Join(why, ", ");
    }
    if (!set.closed.empty()) {
        return line + "not taken, as none of the set";
    }
    if (number < 1 || number > kSlots) {
        return line + "taken, but the writer leaves it out: only numbers 1 to 8 have a slot";
    }
    if (!shown) {
        return line + "taken (slot " + std::to_string(number) + " where the set is shown)";
    }
    line += "taken for slot " + std::to_string(number);
    if (number > shownSlots) {
        line += ", which the model does not show";
    }
    // Compares addresses: TakenRow returns the last qualifying row, so an earlier row with the
    // same number is replaced.
    if (TakenRow(set, number, terminal) != &row) {
        line += ", replaced by a later definition " + std::to_string(number);
    }
    return line;
}

void ShowSet(const DisplaySet &set, const DisplayTrail &display, const TerminalRow *terminal,
             TrailText *text) {
    // The terminal set is shown when the badge's is not used, and the badge set only when it is.
    const bool shown = set.terminalLevel != display.badgeSetUsed;
    std::string used;
    if (!set.terminalLevel) {
        used = display.badgeSetUsed ? "shown"
                                    : std::string("not shown: only model ") + kModelWithOwnSets +
                                          " shows a badge's own display set";
    } else {
        used = display.badgeSetUsed
                   ? "not shown: model " + display.model + " shows the badge's own display set"
                   : "shown";
    }
    text->Line("  " + SetTitle(set) + " (Orv119Msd, texts from Orv102Whl): " + used);
    if (!set.closed.empty()) {
        text->Line("    the generator takes none of its definitions: " + Join(set.closed, "; "));
    }
    if (set.rows.empty()) {
        text->Line("    no definitions");
    }
    for (const DefinitionRow &row : set.rows) {
        text->Line("    " + DefinitionLine(row, set, terminal, display.shownSlots, shown));
    }
}

JsonValue SetJson(const DisplaySet &set, const TerminalRow *terminal) {
    JsonValue json = JsonValue::Object();
    json.Set("level", JsonValue::Text(set.terminalLevel ? "terminal" : "badge"));
    json.Set("display_set", JsonValue::Column(set.name));
    json.Set("language", JsonValue::Column(set.language));
    json.Set("closed", JsonValue::Texts(set.closed));
    JsonValue &rows = json.Set("definitions", JsonValue::Array());
    for (const DefinitionRow &row : set.rows) {
        JsonValue &definition = rows.Append(JsonValue::Columns({{"number", &row.number},
                                                                {"column", &row.column},
                                                                {"own_text", &row.ownText},
                                                                {"label_choice", &row.labelChoice},
                                                                {"label", &row.label},
                                                                {"value_choice", &row.valueChoice},
                                                                {"value_code", &row.valueCode},
                                                                {"licence", &row.licence},
                                                                {"client", &row.client},
                                                                {"creator", &row.creator},
                                                                {"status", &row.status}}));
        // The set's closing reasons come first, then the row's own; the row is taken only when
        // both are empty, the same rule TakenRow applies.
        std::vector<std::string> why = set.closed;
        for (const std::string &reason : WhyNotTaken(row, set, terminal)) {
            why.push_back(reason);
        }
        definition.Set("taken", JsonValue::Bool(why.empty()));
        definition.Set("why_not_taken", JsonValue::Texts(why));
    }
    return json;
}

} // namespace

int ExplainDisplay(const DisplayInput &input, DisplayTrail *display) {
    *display = DisplayTrail{};
    display->model = input.terminal->TRMMOD;
    display->ownSets = display->model == kModelWithOwnSets;
    // Model kModelWithFourSlots shows kShownSlotsOfFourSlotModel slots, and every other model
    // shows all kSlots.
    display->shownSlots =
        display->model == kModelWithFourSlots ? kShownSlotsOfFourSlotModel : kSlots;

    DisplaySet &terminalSet = display->terminalSet;
    terminalSet.terminalLevel = true;
    // Without a terminal row the name stays unset, so the check below closes the set for lack of a
    // display set.
    if (input.terminalRow != nullptr) {
        display->terminalKnown = true;
        display->terminalRow = *input.terminalRow;
        terminalSet.name = input.terminalRow->displaySet;
        terminalSet.language = input.terminalRow->language;
        if (!input.terminalRow->active) {
            terminalSet.closed.push_back(
                "the terminal's " + Status(input.terminalRow->status, false) +
                ": the definitions statement takes an active terminal only");
        }
    }
    if (!Filled(terminalSet.name)) {
        terminalSet.closed.push_back("the terminal has no display set (TrmSal)");
    }
    // Definitions are loaded even for a closed set, so the trail can list each one with its
    // reasons.
    int status = LoadTerminalDefinitions(input.terminal->TrmNam, &terminalSet.rows);

    const BadgeRow &badge = *input.badge;
    display->hasBadgeSet = Filled(badge.displaySet);
    if (display->hasBadgeSet) {
        DisplaySet &badgeSet = display->badgeSet;
        badgeSet.terminalLevel = false;
        badgeSet.name = badge.displaySet;
        badgeSet.language = badge.language;
        if (!badge.active) {
            badgeSet.closed.push_back("the badge's " + Status(badge.status, false) +
                                      ": the definitions statement takes an active badge only");
        }
        int badgeStatus = LoadBadgeDefinitions(badge.number.value_or("").c_str(), &badgeSet.rows);
        // Keeps the first failure: a failing terminal load wins over the badge's status.
        status = status != 0 ? status : badgeStatus;
    }
    // Decided from the walked badge record's AswSal and the model, not from hasBadgeSet, which
    // reads the badge row; without a walked record the terminal set is used.
    display->badgeSetUsed =
        input.walked != nullptr && input.walked->AswSal[0] != '\0' && display->ownSets;
    // Slots are built only for a record at least Mgdnl18p::kLength long; otherwise slots stays
    // empty and the JSON gives noRecord instead.
    display->recordWritten = input.walked != nullptr && input.record.size() >= Mgdnl18p::kLength;
    display->noRecord = input.noRecord;
    if (display->recordWritten) {
        BuildSlots(input, display);
    }
    return status;
}

void ShowDisplay(const DisplayTrail &display, TrailText *text) {
    // terminalRow was copied into the trail, so this pointer lives as long as display.
    const TerminalRow *terminal = display.terminalKnown ? &display.terminalRow : nullptr;
    text->Line("  display: model " + (display.model.empty() ? "(none)" : display.model) +
               ", slots 1 to " + std::to_string(display.shownSlots) + " shown, " +
               (display.ownSets ? "a badge's own display set, where it has one, in place of the "
                                  "terminal's"
                                : "the terminal's display set for every badge"));
    ShowSet(display.terminalSet, display, terminal, text);
    if (display.hasBadgeSet) {
        ShowSet(display.badgeSet, display, terminal, text);
    } else {
        text->Line("  the badge's own display set: none (AswSal)");
    }
    if (!display.recordWritten) {
        return;
    }
    for (const DisplaySlot &slot : display.slots) {
        text->Line("  slot " + std::to_string(slot.number) + " |" + slot.text +
                   "|: " + Join(slot.why, "; "));
    }
}

// Carries the same facts as ShowDisplay, with the per-row and per-slot reasons as arrays;
// badge_set is null when the badge row names no display set.
JsonValue DisplayJson(const DisplayTrail &display) {
    const TerminalRow *terminal = display.terminalKnown ? &display.terminalRow : nullptr;
    JsonValue json = JsonValue::Object();
    json.Set("model", JsonValue::Text(display.model));
    json.Set("shown_slots", JsonValue::Number(display.shownSlots));
    json.Set("own_sets", JsonValue::Bool(display.ownSets));
    json.Set("set_used", JsonValue::Text(display.badgeSetUsed ? "badge" : "terminal"));
    json.Set("terminal_set", SetJson(display.terminalSet, terminal));
    json.Set("badge_set",
             display.hasBadgeSet ? SetJson(display.badgeSet, terminal) : JsonValue::Null());
    json.Set("record", JsonValue::Bool(display.recordWritten));
    json.Set("no_record",
             display.recordWritten ? JsonValue::Null() : JsonValue::Text(display.noRecord));
    JsonValue &slots = json.Set("slots", JsonValue::Array());
    for (const DisplaySlot &slot : display.slots) {
        JsonValue &item = slots.Append(JsonValue::Object());
        item.Set("slot", JsonValue::Number(slot.number));
        item.Set("text", JsonValue::Text(slot.text));
        item.Set("blank", JsonValue::Bool(slot.blank));
        // A slot without a definition (MsdLfd 0) gets null.
        item.Set("definition",
                 slot.entry.MsdLfd == 0 ? JsonValue::Null() : JsonValue::Number(slot.entry.MsdLfd));
        item.Set("label", JsonValue::Text(Trimmed(slot.entry.Txt)));
        item.Set("value_code", JsonValue::Text(slot.entry.Con));
        item.Set("why", JsonValue::Texts(slot.why));
    }
    return json;
}
