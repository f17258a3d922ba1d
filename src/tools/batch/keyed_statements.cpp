#include "tools/batch/keyed_statements.h"

#include "db/db.h"
#include "lookup/statements.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <vector>

const KeyedForm kKeyedForms[] = {
    {"time authorisation", kTimeAuthorisationStatement, 1, 0, true, "Orv301Awb", "AWBASW",
     nullptr},
    {"access profile", kAccessStatement, 1, 0, false, "Orv301Awb", "AWBASW", nullptr},
    {"time accounts", kTimeAccountStatement, 0, -1, false, "O2002TSW", "TSWIDN", nullptr},
    {"location", kLocationStatement, 0, -1, false, "Orv113Awv", "AwvNum", nullptr},
    {"badge display set", kBadgeMessageStatement, 0, -1, false, "Orv301Asw", "AswNum", nullptr},
    {"badge value codes", kBadgeValueCodeStatement, 0, -1, false, "Orv301Asw", "ASWNUM",
     "MSDLFD"},
};
const int kKeyedFormCount = static_cast<int>(std::size(kKeyedForms));

namespace {

// A badge number as the key table holds it.
constexpr char kKeyBytes[] = "CAST(RTRIM(CONVERT(AswNum USING latin1)) AS BINARY)";

// Without hash joins the server compares every pair of rows of a join
// buffer; with them a keyed statement takes a half to a third of the time.
// Only for the statement: a correlated subquery elsewhere would build its
// hash table once per row. A temporary table (DISTINCT, ORDER BY) of more
// than 16 MiB, the server's default, would go to disk and take several
// times as long; 64 MiB holds that of a few terminals at 100000 badges.
constexpr char kStatementHint[] =
    "/*M!100300 SET STATEMENT join_cache_level=4, tmp_table_size=67108864, "
    "max_heap_table_size=67108864 FOR */ ";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Position of `word` (letter case ignored) standing alone between blanks or
// the text's ends, from `from` on; npos when there is none.
size_t FindWord(const std::string &text, const char *word, size_t from) {
    const size_t length = std::strlen(word);
    for (size_t at = from; at + length <= text.size(); ++at) {
        if ((at > 0 && !IsBlank(text[at - 1])) ||
            (at + length < text.size() && !IsBlank(text[at + length]))) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) {
            same = std::toupper(static_cast<unsigned char>(text[at + i])) == word[i];
        }
        if (same) {
            return at;
        }
    }
    return std::string::npos;
}

// Positions of the template's conversions ('%s', '%ld'), in order.
std::vector<size_t> Conversions(const std::string &text) {
    std::vector<size_t> found;
    for (size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != '%') {
            continue;
        }
        if (text[at + 1] == '%') {
            ++at;
            continue;
        }
        found.push_back(at);
    }
    return found;
}

// Server names of character sets and collations are plain identifiers;
// anything else is not placed into a statement.
bool IsIdentifier(const std::string &name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

// The key as the literal would be compared: converted from latin1 to the
// compared column's character set, under its collation.
std::string KeyExpression(const std::string &characterSet, const std::string &collation) {
    std::string expression = std::string("CONVERT(") + kKeyBytes + " USING latin1)";
    if (characterSet != "latin1") {
        expression = "CONVERT(" + expression + " USING " + characterSet + ")";
    }
    return expression + " COLLATE " + collation;
}

// The key table holds each badge number (kb) and the key compared in its
// place (kc), so the server can look a row's badge number up in it.
std::string KeyTable(const std::string &characterSet, const std::string &collation,
                     bool assignedOnly) {
    return "(SELECT DISTINCT " + std::string(kKeyBytes) + " AS kb, " +
           KeyExpression(characterSet, collation) + " AS kc FROM Orvadat.Orv301Asw" +
           (assignedOnly ? std::string(", Orvadat.Orv115Tfz WHERE ") + kAssignedBadgeCondition
                         : "") +
           ") k";
}

// The text between two positions without blanks at either end.
std::string Trimmed(const std::string &text, size_t from, size_t to) {
    while (from < to && IsBlank(text[from])) {
        ++from;
    }
    while (to > from && IsBlank(text[to - 1])) {
        --to;
    }
    return text.substr(from, to - from);
}

// A name alone: no blank, no comma.
bool IsOneName(const std::string &text) {
    for (char c : text) {
        if (IsBlank(c) || c == ',') {
            return false;
        }
    }
    return !text.empty();
}

// "SELECT COUNT(*) FROM t WHERE c AND x IN (SELECT y FROM u WHERE d)" as
// "SELECT DISTINCT 1 FROM t, u WHERE c AND x = y AND d": a row for each
// badge whose count is above zero. The two agree on that whenever c holds
// no OR and d names only u's columns and the key: x is in the subquery's
// values exactly when some row of u meets d and has y equal to x, compared
// as IN compares. Empty for any other shape.
std::string CountAsJoin(const std::string &text) {
    const size_t select = FindWord(text, "SELECT", 0);
    if (select == std::string::npos || text.find_first_not_of(" \t\n\r") != select) {
        return "";
    }
    const size_t count = text.find_first_not_of(" \t\n\r", select + std::strlen("SELECT"));
    const size_t from = FindWord(text, "FROM", select);
    if (count == std::string::npos || text.compare(count, 8, "COUNT(*)") != 0 ||
        from == std::string::npos || Trimmed(text, count + 8, from) != "") {
        return "";
    }
    const size_t where = FindWord(text, "WHERE", from);
    const size_t in = where == std::string::npos ? where : FindWord(text, "IN", where);
    if (in == std::string::npos || FindWord(text, "OR", where) != std::string::npos) {
        return "";
    }
    const size_t open = text.find_first_not_of(" \t\n\r", in + 2);
    const size_t close = text.find_last_not_of(" \t\n\r");
    if (open == std::string::npos || text[open] != '(' || text[close] != ')' ||
        text.find_first_of("()", open + 1) != close ||
        text.find_first_of("()", where) != open) {
        return "";
    }
    const std::string inner = text.substr(open + 1, close - open - 1);
    const size_t innerSelect = FindWord(inner, "SELECT", 0);
    const size_t innerFrom = FindWord(inner, "FROM", 0);
    const size_t innerWhere = FindWord(inner, "WHERE", 0);
    if (innerSelect == std::string::npos || Trimmed(inner, 0, innerSelect) != "" ||
        innerFrom == std::string::npos || innerWhere == std::string::npos ||
        !(innerSelect < innerFrom && innerFrom < innerWhere)) {
        return "";
    }
    const std::string column = Trimmed(inner, innerSelect + 6, innerFrom);
    const std::string table = Trimmed(inner, innerFrom + 4, innerWhere);
    const std::string condition = Trimmed(inner, innerWhere + 5, inner.size());
    // The compared value: the word before IN; the conditions before it end
    // in AND.
    size_t valueEnd = in;
    while (valueEnd > where && IsBlank(text[valueEnd - 1])) {
        --valueEnd;
    }
    size_t valueStart = valueEnd;
    while (valueStart > where && !IsBlank(text[valueStart - 1])) {
        --valueStart;
    }
    const std::string value = text.substr(valueStart, valueEnd - valueStart);
    const std::string before = Trimmed(text, where + 5, valueStart);
    if (!IsOneName(column) || !IsOneName(table) || condition.empty() || !IsOneName(value) ||
        (!before.empty() && (before.size() < 4 || FindWord(before, "AND", before.size() - 3) ==
                                                      std::string::npos))) {
        return "";
    }
    return "SELECT DISTINCT 1 FROM " + Trimmed(text, from + 4, where) + ", " + table + " WHERE " +
           (before.empty() ? "" : before + " ") + value + " = " + column + " AND " + condition;
}

} // namespace

const KeyedForm *FindKeyedForm(const char *tmpl) {
    for (const KeyedForm &form : kKeyedForms) {
        if (form.tmpl == tmpl) {
            return &form;
        }
    }
    return nullptr;
}

std::string BadgeKeyStatement() {
    // In byte order, which for the usual badge numbers is the order in
    // which the badge statements deliver them.
    return "SELECT DISTINCT " + std::string(kKeyBytes) + " AS kb FROM Orvadat.Orv301Asw ORDER BY kb";
}

const char kAssignedBadgeCondition[] = "TFZTRM = '%s'  AND ASWLIZ = TFZLIZ  AND ASWMND = TFZMND";

std::string KeyedStatementTemplate(const KeyedForm &form, const std::string &characterSet,
                                   const std::string &collation, bool assignedOnly,
                                   bool serverOrder) {
    if (!HandledCharacterSet(characterSet) || !IsIdentifier(collation) ||
        (assignedOnly && form.terminalArg < 0)) {
        return "";
    }
    std::string text = form.tmpl;
    std::vector<size_t> conversions = Conversions(text);
    const size_t badgeArg = static_cast<size_t>(form.badgeArg);
    if (badgeArg >= conversions.size()) {
        return "";
    }
    // The number first: it comes after the badge number in every template,
    // so replacing it leaves the badge number's position as it is.
    std::string keys = kKeyColumn;
    if (form.numberColumn != nullptr) {
        size_t numberAt = badgeArg + 1 < conversions.size() ? conversions[badgeArg + 1]
                                                             : std::string::npos;
        if (numberAt == std::string::npos || text.compare(numberAt, 3, "%ld") != 0) {
            return "";
        }
        text.replace(numberAt, 3, form.numberColumn);
        keys += std::string(", ") + form.numberColumn;
    }
    const size_t badgeAt = conversions[badgeArg];
    if (badgeAt == 0 || text.compare(badgeAt - 1, 4, "'%s'") != 0) {
        return "";
    }
    text.replace(badgeAt - 1, 4, "k.kc");

    const std::string keyTable = KeyTable(characterSet, collation, assignedOnly);
    if (form.countAboveZero) {
        text = CountAsJoin(text);
        if (text.empty()) {
            return "";
        }
    }
    size_t select = FindWord(text, "SELECT", 0);
    size_t from = FindWord(text, "FROM", 0);
    if (select == std::string::npos || from == std::string::npos || from < select) {
        return "";
    }
    size_t afterSelect = select + std::strlen("SELECT");
    size_t distinct = FindWord(text, "DISTINCT", afterSelect);
    if (distinct != std::string::npos && distinct < from &&
        text.find_first_not_of(" \t\n\r", afterSelect) == distinct) {
        afterSelect = distinct + std::strlen("DISTINCT");
    }
    // The template's own order holds within each badge's rows, which the
    // cache gathers without moving them against each other; the rows of one
    // number must be adjacent within a badge's.
    if (form.numberColumn != nullptr && FindWord(text, "ORDER", from) == std::string::npos) {
        text += std::string(" ORDER BY ") + form.numberColumn;
    }
    size_t where = FindWord(text, "WHERE", from);
    if (where == std::string::npos) {
        return "";
    }
    text.insert(where, ", " + keyTable + " ");
    text.insert(afterSelect, " " + keys + ",");
    if (serverOrder) {
        return text;
    }
    text.insert(select + std::strlen("SELECT"), " STRAIGHT_JOIN");
    return std::string(kStatementHint) + text;
}

bool SplitTerminalCondition(const std::string &keyedTemplate, TerminalGroupParts *parts) {
    const std::string &text = keyedTemplate;
    for (const char *word : {"OR", "NOT", "XOR", "GROUP", "HAVING", "LIMIT", "UNION"}) {
        if (FindWord(text, word, 0) != std::string::npos) {
            return false;
        }
    }
    // The hint before the statement is a comment to anything but MariaDB.
    const size_t select = FindWord(text, "SELECT", 0);
    const std::vector<size_t> conversions = Conversions(text);
    if (select == std::string::npos || text.find_first_of("|!", select) != std::string::npos ||
        conversions.size() != 1) {
        return false;
    }
    // The quoted name, after "COLUMN =" at the top level of the statement,
    // as a condition of its own: right after WHERE or AND.
    const size_t quote = conversions[0] - 1;
    if (conversions[0] == 0 || text.compare(quote, 4, "'%s'") != 0) {
        return false;
    }
    size_t at = quote;
    while (at > 0 && IsBlank(text[at - 1])) {
        --at;
    }
    if (at == 0 || text[at - 1] != '=') {
        return false;
    }
    --at;
    while (at > 0 && IsBlank(text[at - 1])) {
        --at;
    }
    const size_t columnEnd = at;
    while (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) ||
                      text[at - 1] == '_' || text[at - 1] == '.')) {
        --at;
    }
    const size_t columnStart = at;
    while (at > 0 && IsBlank(text[at - 1])) {
        --at;
    }
    const size_t wordEnd = at;
    while (at > 0 && !IsBlank(text[at - 1])) {
        --at;
    }
    const std::string before = text.substr(at, wordEnd - at);
    if (columnStart == columnEnd || columnStart == wordEnd ||
        (FindWord(before, "AND", 0) != 0 && FindWord(before, "WHERE", 0) != 0)) {
        return false;
    }
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < columnStart; ++i) {
        if (text[i] == '\'') {
            quoted = !quoted;
        } else if (!quoted) {
            depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
        }
    }
    const std::string key = std::string(" ") + kKeyColumn + ",";
    const size_t keyAt = text.find(key);
    if (depth != 0 || quoted || keyAt == std::string::npos || keyAt > columnStart) {
        return false;
    }
    const size_t headEnd = keyAt + key.size();
    parts->head = text.substr(0, headEnd);
    parts->middle = text.substr(headEnd, columnStart - headEnd);
    parts->condition = text.substr(columnStart, quote + 4 - columnStart);
    parts->tail = text.substr(quote + 4);
    const std::string distinctKey = std::string(" DISTINCT") + key;
    parts->groupable = FindWord(text, "ORDER", 0) == std::string::npos &&
                       parts->head.size() >= distinctKey.size() &&
                       parts->head.compare(parts->head.size() - distinctKey.size(),
                                           distinctKey.size(), distinctKey) == 0;
    return true;
}

std::string BadgeClassStatement(const std::string &characterSet, const std::string &collation) {
    if (!HandledCharacterSet(characterSet) || !IsIdentifier(collation)) {
        return "";
    }
    return std::string(kStatementHint) + "SELECT STRAIGHT_JOIN " + kKeyColumn +
           ", CAST(AwbBkl AS BINARY), AWBZUV FROM Orvadat.Orv301Awb, " +
           KeyTable(characterSet, collation, false) + " WHERE AWBASW = k.kc";
}

namespace {

// Each class value of Orv301Awb once by its bytes, as a value of the column
// itself, so that it compares with M35Bkl as the column's values do.
constexpr char kClassValues[] =
    "(SELECT MIN(AwbBkl) AS b FROM Orvadat.Orv301Awb GROUP BY CAST(AwbBkl AS BINARY)) v";

// Per terminal, `column` (with %s: the terminal's condition) and the
// terminals' conditions joined by OR; false when a name cannot be formatted.
bool TerminalConditions(const std::vector<std::string> &terminals, const char *condition,
                        const std::string &column, std::string *columns, std::string *any) {
    if (terminals.empty()) {
        return false;
    }
    for (const std::string &terminal : terminals) {
        std::string formatted;
        if (!FormatStatementText(condition, {terminal.c_str()}, &formatted)) {
            return false;
        }
        std::string text = column;
        for (size_t at = text.find("%s"); at != std::string::npos;
             at = text.find("%s", at + formatted.size())) {
            text.replace(at, 2, formatted);
        }
        *columns += ", " + text;
        *any += (any->empty() ? "(" : " OR ") + formatted;
    }
    *any += ")";
    return true;
}

} // namespace

bool FormatTerminalClassStatement(const std::vector<std::string> &terminals, std::string *text) {
    std::string columns, any;
    if (!TerminalConditions(terminals, "M35Trm = '%s'", "MAX(%s)", &columns, &any)) {
        return false;
    }
    *text = "SELECT CAST(v.b AS BINARY)" + columns + " FROM Orvadat.MGSST35P, " + kClassValues +
            " WHERE " + any + " AND   M35BCH = '1' AND M35Bkl = v.b GROUP BY CAST(v.b AS BINARY)";
    return true;
}

bool FormatTerminalAccessStatement(const std::vector<std::string> &terminals, std::string *text) {
    std::string columns, any;
    if (!TerminalConditions(terminals, "M35TRM = '%s'", "(%s)", &columns, &any)) {
        return false;
    }
    *text = "SELECT CAST(v.b AS BINARY)" + columns + ", M35BKL, M35LES FROM Orvadat.MGSST35P, " +
            kClassValues + " WHERE " + any + " AND    M35Bch = '0' AND    M35Bkl = v.b";
    return true;
}

bool FormatAccessPairCheckStatement(const std::vector<std::string> &terminals, std::string *text) {
    std::string columns, any;
    const std::string rows = "FROM Orvadat.MGSST35P WHERE %s AND    M35Bch = '0'";
    if (!TerminalConditions(terminals, "M35TRM = '%s'",
                            "(SELECT COUNT(*) FROM (SELECT DISTINCT M35BKL, M35LES " + rows +
                                ") d) = (SELECT COUNT(*) FROM (SELECT DISTINCT CAST(M35BKL AS "
                                "BINARY) AS x, CAST(M35LES AS BINARY) AS y " +
                                rows + ") e)",
                            &columns, &any)) {
        return false;
    }
    *text = "SELECT 1" + columns;
    return true;
}
