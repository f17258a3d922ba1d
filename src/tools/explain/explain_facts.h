// What preluxa-explain reads with its own statements (explain_statements.h):
// the terminal's and the badge's rows as they are stored, with the badge
// statement's conditions evaluated by the server.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A column as stored: no value for SQL NULL.
typedef std::optional<std::string> Column;

struct TerminalRow {
    Column model, displaySet, language, licence, client, status;
    bool active; // status not 4 or 8
};

struct AssignmentRow {
    Column licence, client, status;
    bool counted; // status not 4 or 8: the assignment count takes it
};

struct ReaderRow {
    Column number, name, status;
    bool active; // status not 4 or 8
};

struct BadgeRow {
    Column number, validFrom, validUntil, personnel, bookingClass, secondClass, group, type,
        displaySet, language, pin, licence, client, status;
    bool validToday;   // the badge statement's validity window holds today
    bool active;       // status not 4 or 8
    bool startsLater;  // the first day is after today
    bool ended;        // the last day is before today
    long assignedRows; // the terminal's assignment rows of its licence and client
};

struct LinkRow {
    Column location, code, status, locationText, locationStatus;
    bool codeTaken;   // code not 8
    bool statusTaken; // status not 4 or 8
};

struct ClassRow {
    Column bookingClass, priority;
    long timeRows;   // the terminal's MGSST35P rows with M35BCH '1' for the class
    long accessRows; // and with M35BCH '0'
};

// A row of the generator's own access statement, as delivered.
struct AccessRow {
    Column bookingClass, reader, priority;
};

// A display definition (Orv119Msd) of a display set, with the conditions of
// the generator's definitions statement evaluated by the server.
struct DefinitionRow {
    Column number, column, ownText, labelChoice, valueChoice, licence, client, creator, status;
    bool ownerTaken;    // the terminal's licence and client, or KORVALD (always on badge level)
    bool statusTaken;   // status not 4 or 8
    long labelRows;     // rows of list 220001 for the label choice in the language
    Column label;       // that label, as stored
    Column valueCode;   // the value code of list 220002 in the language, as stored
    long valueCodeRows; // rows of list 220002 for the value choice in the language
};

// Each loader runs its statement on the generator's connection and returns
// 0, or the status of the failed statement or fetch (the rows read so far
// stay).
int LoadServerDate(std::string *date);
int LoadTerminalRows(const char *terminalName, std::vector<TerminalRow> *rows);
int LoadAssignments(const char *terminalName, std::vector<AssignmentRow> *rows);
int LoadReaders(const char *terminalName, std::vector<ReaderRow> *rows);
int LoadBadgeRows(const char *terminalName, const char *badgeNumber, std::vector<BadgeRow> *rows);
int LoadLinks(const char *badgeNumber, std::vector<LinkRow> *rows);
int LoadClasses(const char *terminalName, const char *badgeNumber, std::vector<ClassRow> *rows);
int LoadAccessRows(const char *terminalName, const char *badgeNumber, std::vector<AccessRow> *rows);
// The terminal's display set in the terminal's language, and the badge's own
// in the badge's.
int LoadTerminalDefinitions(const char *terminalName, std::vector<DefinitionRow> *rows);
int LoadBadgeDefinitions(const char *badgeNumber, std::vector<DefinitionRow> *rows);

// The longest statement any loader can send for a terminal name and badge
// number of the given lengths, each of whose characters needs escaping.
size_t LongestExplainStatement(size_t terminalLength, size_t badgeLength);
