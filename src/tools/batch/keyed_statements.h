// The statements of the installation run: for each statement the generator
// sends once per badge, a keyed statement that fetches the rows of every
// badge at once.
//
// A keyed statement is made from the generator's own template, so it
// selects the same expressions under the same conditions: the badge number's
// '%s' becomes a column of the key table, every badge number of Orv301Asw,
// right-trimmed as the generator trims it, and the key leads the select
// list. The rows of one badge keep the template's order among themselves. The key is compared as the literal would be: converted to
// the compared column's character set and under its collation, so the server
// does every match. A template's '%ld' number (a definition's sequence
// number) becomes a second key: the column is selected and compared with
// itself, which keeps the condition's "not NULL".
#pragma once

#include "tools/batch/column_types.h"

#include <string>
#include <vector>

// What the engine needs to know of one per-badge statement.
struct KeyedForm {
    const char *name;         // for the report: "access profile", ...
    const char *tmpl;         // the generator's template
    int badgeArg;             // position of the badge number among the template's values
    int terminalArg;          // position of the terminal name, -1 when it names none
    // A COUNT(*) whose one reader asks only whether it is above zero: keyed
    // as a join that lists the badges with a counted row, each once with the
    // count 1; the others are answered with 0.
    bool countAboveZero;
    const char *keyTable;     // the table and column the badge number is compared with
    const char *keyColumn;
    const char *numberColumn; // the column compared with the '%ld' value, or null
};

// The per-badge statements, each with its keyed form.
extern const KeyedForm kKeyedForms[];
extern const int kKeyedFormCount;

// The form of a template, or null when the generator does not send it per
// badge.
const KeyedForm *FindKeyedForm(const char *tmpl);

// The statement that lists the badge numbers of the keyed statements: every
// badge number of Orv301Asw in Windows-1252 without trailing blanks, as
// binary text, each once, in byte order. That is the number the generator
// sends for all but rare badges (one with a trailing tab, which the
// generator trims as well, or a NUL byte, where it ends the number); the
// statement cache sends those badges' statements one by one.
std::string BadgeKeyStatement();

// The condition by which the badge statement of a terminal with client
// assignments selects the badges of those clients (its '%s': the terminal
// name), exactly as that statement has it, with no condition of time: every
// badge the walk of such a terminal visits meets it.
extern const char kAssignedBadgeCondition[];

// The keyed statement template of a form, for a compared column of the
// given character set and collation (as the server names them). Its
// remaining '%s' are the terminal name when the form names one. With
// assignedOnly (a form that names the terminal), it keys only the badges
// that meet kAssignedBadgeCondition, for the walks of a terminal with
// assignments, which visit no other badge. Its rows carry the badge number
// (binary), then the number when the form has one, then the columns of the
// template; with a number, the rows of one badge and number are adjacent. A
// countAboveZero form's template must read "SELECT COUNT(*) FROM ... WHERE
// ... AND column IN (SELECT column FROM table WHERE ...)", its subquery last
// and without parentheses; its rows are the badges with a count above zero,
// each once. Empty when the template cannot be taken apart (no SELECT ...
// FROM, no quoted '%s' for the badge, another shape of count).
//
// The tables join in the template's order, the key table last, as hash
// joins (a MariaDB hint, a comment to other servers): the server reads each
// table once for all badges and finds each row's badge in the key table,
// instead of looking each badge up on its own. The same hint lets the
// statement's temporary table (DISTINCT, ORDER BY) grow to 64 MiB in memory
// before the server moves it to disk, which would make it many times slower.
// With serverOrder, neither: for a terminal whose clients hold a small part
// of the badges, the server does best choosing the order itself, starting
// from those badges and looking each up by its index; and where the
// statement compares two columns that do not compare alike, a hash join
// would hash each side by its own type and collation and miss pairs the
// comparison finds (see CompareAlike).
std::string KeyedStatementTemplate(const KeyedForm &form, const std::string &characterSet,
                                   const std::string &collation, bool assignedOnly = false,
                                   bool serverOrder = false);

// The badge number column of a keyed statement, the first it selects.
inline constexpr char kKeyColumn[] = "k.kb";

// A keyed statement of a form that names the terminal, taken apart so that
// one statement answers for several terminals that walk every badge. The
// terminal is named once, as "COLUMN = '%s'", one of conditions that are
// only joined by AND (no OR, NOT or XOR in the statement, nothing grouped or
// limited): a row is then in a terminal's own result exactly when it is in
// the joint one and its condition for that terminal holds. The joint
// statement selects that condition per terminal as a key column after the
// badge number, and asks for any of them:
//   head (c1), (c2), ..., middle (c1 OR c2 OR ...) tail
// where ci is `condition` for terminal i. DISTINCT keeps what it keeps per
// terminal, as rows that are equal but for one terminal's condition have
// equal terminal columns and so equal conditions for every terminal.
struct TerminalGroupParts {
    std::string head;      // up to and including the key column's comma
    std::string middle;    // from there up to the terminal's condition
    std::string condition; // COLUMN = '%s'
    std::string tail;      // after the condition
    // The statement selects DISTINCT from the key column on and has no ORDER
    // BY, so a joint statement that only counts may group by the badge
    // instead (see FormatTerminalGroupStatement).
    bool groupable = false;
};

// Takes a keyed template (KeyedStatementTemplate, not assignedOnly) apart;
// false for any other shape, whose statement is then sent per terminal.
bool SplitTerminalCondition(const std::string &keyedTemplate, TerminalGroupParts *parts);

// The time authorisation and the access profile of terminals that walk
// every badge, asked with small statements instead of the joint ones, which
// join every badge's booking classes with each terminal's rows again for
// every block:
//
// A badge's count is above zero exactly when one of its Orv301Awb rows has
// a booking class equal to the M35Bkl of a row of the terminal with M35BCH
// = '1'; its access rows are the M35BKL and M35LES of the terminal's rows
// with M35Bch = '0' whose M35Bkl equals one of its classes, with that
// Orv301Awb row's AWBZUV. Whether two values are equal depends on nothing
// but the values, so the server compares each class once: the badges'
// classes come once for the run, each by its bytes, and for a block of
// terminals each class value (by its bytes) with what it gives each
// terminal. Only where Orv301Awb.AwbBkl and MGSST35P.M35Bkl have one
// character set and collation, so that comparing a class value of the
// column as it is compares as the templates do.
//
// The classes of every badge: rows of the badge number (binary, as the key
// table), a class's bytes (NULL for a NULL class, which equals nothing) and
// the row's AWBZUV.
// Empty for a compared column the engine does not handle (see
// KeyedStatementTemplate); characterSet and collation are AWBASW's.
std::string BadgeClassStatement(const std::string &characterSet, const std::string &collation);

// For the terminals, in their order: a row for each class value and
// MGSST35P row of the access profile (M35Bch = '0') of at least one of them
// whose M35Bkl equals it: the class's bytes, per terminal whether the row is
// its (1 or 0), then M35BKL and M35LES. The access profile's DISTINCT and
// ORDER BY AwbZuv DESC are the engine's then: exact only where no two of a
// terminal's rows have values that are equal to the server but not in their
// bytes (FormatAccessPairCheckStatement). Only where AwbZuv is an integer
// column. False when a name cannot be formatted.
bool FormatTerminalAccessStatement(const std::vector<std::string> &terminals, std::string *text);

// One row: a 1, then per terminal whether its access rows' (M35BKL, M35LES)
// values, told apart as the server's DISTINCT tells them, are told apart by
// their bytes too (1 or 0).
bool FormatAccessPairCheckStatement(const std::vector<std::string> &terminals, std::string *text);

// For the terminals, in their order: a row for each class value that
// authorises at least one of them, its bytes then per terminal whether it
// authorises that one (1 or 0). False when a name cannot be formatted.
bool FormatTerminalClassStatement(const std::vector<std::string> &terminals, std::string *text);
