/*
 * Runs preluxa-explain's diagnostic statements and turns each fetched row into the plain structs
 * of explain_facts.h. Every loader goes through ReadRows, which runs one template with its text
 * arguments on a single shared cursor, hands each fetched row to a callback and frees the cursor
 * before returning. The callbacks read the row through Value, Flag and Number by column index, so
 * each loader's index order must match its statement's SELECT list. LongestExplainStatement bounds
 * the text any of these templates can grow to, for a caller that must size a statement in advance.
 */
#include "tools/explain/explain_facts.h"

#include "common/text.h"
#include "db/db.h"
#include "lookup/statements.h"
#include "tools/explain/explain_statements.h"

#include <functional>
#include <initializer_list>

namespace {

// The one cursor every loader uses; ReadRows frees it after each statement, so loaders run one
// after another and never nested.
DbCursor ExplainCursor;

// Reads the row that DbFetch left in CurrentRow: a null pointer is SQL NULL and becomes an empty
// optional.
Column Value(int column) {
    if (CurrentRow[column] == nullptr) {
        return std::nullopt;
    }
    return std::string(CurrentRow[column]);
}

// NULL reads as false, as does any value whose leading decimal ParseLeadingDecimal reads as 0; the
// statements' IS TRUE columns give 0 or 1.
bool Flag(int column) {
    return CurrentRow[column] != nullptr && ParseLeadingDecimal(CurrentRow[column]) != 0;
}

// NULL counts as 0, as for the COUNT columns of an empty match.
long Number(int column) {
    return CurrentRow[column] == nullptr ? 0 : ParseLeadingDecimal(CurrentRow[column]);
}

// Runs the statement and hands every row to `take`. Returns 0 after the last
// row, or the failed status.
int ReadRows(const char *tmpl, std::initializer_list<StatementArg> args,
             const std::function<void()> &take) {
    // The cursor is freed even when the statement failed to run.
    int status = RunStatement(&ExplainCursor, tmpl, args);
    if (status == 0) {
        while ((status = DbFetch(&ExplainCursor, &CurrentRow)) == 0) {
            take();
        }
    }
    DbFree(&ExplainCursor);
    // NO_MORE_ROWS is the normal end and becomes 0; any other fetch status is returned as is, and
    // rows already handed to `take` stay with the caller.
    return status == NO_MORE_ROWS ? 0 : status;
}

// Characters of the template once its %s are taken out; their number goes
// to *texts.
size_t TemplateLength(const char *tmpl, size_t *texts) {
    *texts = 0;
    size_t length = 0;
    for (const char *c = tmpl; *c != '\0'; ++c) {
        // A %s counts as a text and adds no characters, %% adds one and any other character one,
        // so "a%sb%%c" gives length 4 and one text.
        if (c[0] == '%' && c[1] == 's') {
            ++*texts;
            ++c;
        } else if (c[0] == '%' && c[1] == '%') {
            ++length;
            ++c;
        } else {
            ++length;
        }
    }
    return length;
}

// Reads the definitions statement into `rows`.
int ReadDefinitions(const char *tmpl, const char *key, std::vector<DefinitionRow> *rows) {
    return ReadRows(tmpl, {key}, [&] {
        DefinitionRow row;
        // Columns 0 to 8 in the SELECT order of both definitions templates; the flags then sit at
        // 9 and 10, the label count at 11, the label at 12, the value code at 13 and its count at
        // 14.
        Column *columns[] = {&row.number,      &row.column,      &row.ownText,
                             &row.labelChoice, &row.valueChoice, &row.licence,
                             &row.client,      &row.creator,     &row.status};
        int column = 0;
        for (Column *value : columns) {
            *value = Value(column++);
        }
        row.ownerTaken = Flag(column++);
        row.statusTaken = Flag(column++);
        row.labelRows = Number(column++);
        row.label = Value(column++);
        row.valueCode = Value(column++);
        row.valueCodeRows = Number(column);
        rows->push_back(row);
    });
}

} // namespace

int LoadServerDate(std::string *date) {
    // Each row overwrites the date and NULL becomes empty; with no row the date keeps what it
    // held.
    return ReadRows(kExplainServerDate, {}, [&] { *date = Value(0).value_or(""); });
}

int LoadTerminalRows(const char *terminalName, std::vector<TerminalRow> *rows) {
    return ReadRows(kExplainTerminalRows, {terminalName}, [&] {
        // Columns 0 to 5 are the six stored columns, column 6 the server's active verdict.
        rows->push_back({Value(0), Value(1), Value(2), Value(3), Value(4), Value(5), Flag(6)});
    });
}

int LoadAssignments(const char *terminalName, std::vector<AssignmentRow> *rows) {
    return ReadRows(kExplainAssignments, {terminalName}, [&] {
        rows->push_back({Value(0), Value(1), Value(2), Flag(3)});
    });
}

int LoadReaders(const char *terminalName, std::vector<ReaderRow> *rows) {
    return ReadRows(kExplainReaders, {terminalName}, [&] {
        rows->push_back({Value(0), Value(1), Value(2), Flag(3)});
    });
}

int LoadBadgeRows(const char *terminalName, const char *badgeNumber, std::vector<BadgeRow> *rows) {
    // The terminal name comes first because the template's first %s is in the assignment-count
    // subquery.
    return ReadRows(kExplainBadge, {terminalName, badgeNumber}, [&] {
        BadgeRow row;
        // Columns 0 to 13 are stored values, 14 to 17 the four conditions and 18 the assignment
        // count.
        Column *columns[] = {&row.number,       &row.validFrom,   &row.validUntil, &row.personnel,
                             &row.bookingClass, &row.secondClass, &row.group,      &row.type,
                             &row.displaySet,   &row.language,    &row.pin,        &row.licence,
                             &row.client,       &row.status};
        int column = 0;
        for (Column *value : columns) {
            *value = Value(column++);
        }
        row.validToday = Flag(column++);
        row.active = Flag(column++);
        row.startsLater = Flag(column++);
        row.ended = Flag(column++);
        row.assignedRows = Number(column);
        rows->push_back(row);
    });
}

int LoadLinks(const char *badgeNumber, std::vector<LinkRow> *rows) {
    return ReadRows(kExplainLinks, {badgeNumber}, [&] {
        // The statement delivers the two flags at 3 and 4 before the location's text and status at
        // 5 and 6, while the struct holds the columns first, hence the order of indexes.
        rows->push_back({Value(0), Value(1), Value(2), Value(5), Value(6), Flag(3), Flag(4)});
    });
}

int LoadClasses(const char *terminalName, const char *badgeNumber, std::vector<ClassRow> *rows) {
    // The terminal name is given twice, once for each COUNT subquery, before the badge number.
    return ReadRows(kExplainClasses, {terminalName, terminalName, badgeNumber}, [&] {
        rows->push_back({Value(0), Value(1), Number(2), Number(3)});
    });
}

int LoadAccessRows(const char *terminalName, const char *badgeNumber,
                   std::vector<AccessRow> *rows) {
    return ReadRows(kAccessStatement, {terminalName, badgeNumber}, [&] {
        rows->push_back({Value(0), Value(1), Value(2)});
    });
}

int LoadTerminalDefinitions(const char *terminalName, std::vector<DefinitionRow> *rows) {
    return ReadDefinitions(kExplainTerminalDefinitions, terminalName, rows);
}

int LoadBadgeDefinitions(const char *badgeNumber, std::vector<DefinitionRow> *rows) {
    return ReadDefinitions(kExplainBadgeDefinitions, badgeNumber, rows);
}

// Every %s text is counted at twice its length, since each of its characters may need escaping;
// kExplainClasses with a terminal name of 10 and a badge number of 8 adds 2*10*2 + 2*8*1 = 56 to
// its fixed length.
size_t LongestExplainStatement(size_t terminalLength, size_t badgeLength) {
    // How many terminal names and badge numbers each template takes.
    struct Template {
        const char *text;
        int terminals;
        int badges;
    };
    const Template templates[] = {
        {kExplainServerDate, 0, 0},
        {kExplainTerminalRows, 1, 0},
        {kExplainAssignments, 1, 0},
        {kExplainReaders, 1, 0},
        {kExplainBadge, 1, 1},
        {kExplainLinks, 0, 1},
        {kExplainClasses, 2, 1},
        {kAccessStatement, 1, 1},
        {kExplainTerminalDefinitions, 1, 0},
        {kExplainBadgeDefinitions, 0, 1},
    };
    size_t longest = 0;
    for (const Template &t : templates) {
        size_t texts = 0;
        size_t length = TemplateLength(t.text, &texts) + 2 * terminalLength * t.terminals +
                        2 * badgeLength * t.badges;
        // A template whose texts this table does not know cannot be bounded.
        if (texts != static_cast<size_t>(t.terminals + t.badges)) {
            // The largest size_t, so a caller comparing against a buffer size finds no buffer big
            // enough.
            return static_cast<size_t>(-1);
        }
        if (length > longest) {
            longest = length;
        }
    }
    return longest;
}
