/*
 * Loads the Orvadat schema's column descriptions with one information_schema query and sorts each
 * column's values into text, integer or other, which the comparison tests build on: CompareAlike
 * needs matching kinds and, for text, matching character set and collation, and HashJoinAlike adds
 * the hash check and, for integers, type and signedness. Statements are read through a small
 * tokenizer: TablesOf takes the tables written "Orvadat.X", and ColumnsNamed matches bare words to
 * columns of just those tables, case ignored. Nothing is kept between calls; returned pointers
 * point into the caller's columns vector.
 */
#include "tools/batch/column_types.h"

#include "db/kept_rows.h"
#include "tools/batch/confirmed_reads.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace {

// The schema name is part of the query, so only Orvadat's columns are read; the six selected
// columns fill ColumnType's fields in this order in LoadColumnTypes.
constexpr char kColumnsStatement[] =
    "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, CHARACTER_SET_NAME, "
    "COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'Orvadat'";

// A null text gives an empty string; each byte goes through unsigned char so that bytes above 127
// never reach std::tolower as negative values.
std::string Lower(const char *text) {
    std::string lower = text != nullptr ? text : "";
    for (char &c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A statement in pieces: words (a qualified name "a.b" is one), quoted
// literals and single symbols ("<=", ">=", "<>", "!=" count as one).
struct Token {
    enum Kind { WORD, QUALIFIED, LITERAL, SYMBOL } kind;
    std::string text; // for QUALIFIED: the qualifier, then '.', then the name
};

// For example, "WHERE t.a<=1 AND b<>'x'" gives WORD WHERE, QUALIFIED t.a, SYMBOL <=, WORD 1, WORD
// AND, WORD b, SYMBOL <>, LITERAL 'x'.
std::vector<Token> Tokens(const std::string &text) {
    std::vector<Token> tokens;
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (c == '\'') {
            size_t end = at + 1;
            while (end < text.size() && text[end] != '\'') {
                end += text[end] == '\\' ? 2 : 1;
            }
            tokens.push_back({Token::LITERAL, text.substr(at, end + 1 - at)});
            at = end + 1;
        } else if (IsWordChar(c)) {
            size_t end = at;
            while (end < text.size() && (IsWordChar(text[end]) || text[end] == '.')) {
                ++end;
            }
            const std::string word = text.substr(at, end - at);
            tokens.push_back(
                {word.find('.') == std::string::npos ? Token::WORD : Token::QUALIFIED, word});
            at = end;
        } else {
            // Every other character is a one-character symbol, except "<=", ">=", "!=" and "<>",
            // which take two.
            size_t length = 1;
            if (at + 1 < text.size() && text[at + 1] == '=' && (c == '<' || c == '>' || c == '!')) {
                length = 2;
            } else if (c == '<' && at + 1 < text.size() && text[at + 1] == '>') {
                length = 2;
            }
            tokens.push_back({Token::SYMBOL, text.substr(at, length)});
            at += length;
        }
    }
    return tokens;
}

// Only the first character is checked, so "1e5" counts as a number too; ComparedPairs treats such
// words as values, not columns.
bool IsNumber(const std::string &word) {
    return !word.empty() && std::isdigit(static_cast<unsigned char>(word[0]));
}

// The tables a statement reads, lower case: the names after "Orvadat.".
std::vector<std::string> TablesOf(const std::vector<Token> &tokens) {
    // Matching is on lower case, so "ORVADAT.Badges" gives "badges"; words qualified by an alias,
    // such as "b.id", add no table, and a table named twice is listed twice.
    std::vector<std::string> tables;
    for (const Token &token : tokens) {
        const std::string lower = Lower(token.text.c_str());
        if (token.kind == Token::QUALIFIED && lower.rfind("orvadat.", 0) == 0) {
            tables.push_back(lower.substr(std::strlen("orvadat.")));
        }
    }
    return tables;
}

// The columns of the statement's tables that a word names.
std::vector<const ColumnType *> ColumnsNamed(const std::vector<ColumnType> &columns,
                                             const std::vector<std::string> &tables,
                                             const std::string &word) {
    // A column matches when its name equals the word and its table is one the statement reads,
    // both ignoring case; the break keeps a table listed twice from adding the same column twice.
    std::vector<const ColumnType *> found;
    for (const ColumnType &column : columns) {
        if (strcasecmp(column.column.c_str(), word.c_str()) != 0) {
            continue;
        }
        for (const std::string &table : tables) {
            if (strcasecmp(column.table.c_str(), table.c_str()) == 0) {
                found.push_back(&column);
                break;
            }
        }
    }
    return found;
}

bool IsWord(const std::vector<Token> &tokens, size_t at, const char *word) {
    return at < tokens.size() && tokens[at].kind == Token::WORD &&
           strcasecmp(tokens[at].text.c_str(), word) == 0;
}

bool IsSymbol(const std::vector<Token> &tokens, size_t at, const char *symbol) {
    return at < tokens.size() && tokens[at].kind == Token::SYMBOL && tokens[at].text == symbol;
}

bool IsTextType(const std::string &dataType) {
    for (const char *type : {"char", "varchar", "tinytext", "text", "mediumtext", "longtext"}) {
        if (dataType == type) {
            return true;
        }
    }
    return false;
}

// Signedness comes from COLUMN_TYPE, as in "int(10) unsigned", because DATA_TYPE says only "int".
bool Unsigned(const ColumnType &column) {
    return Lower(column.columnType.c_str()).find("unsigned") != std::string::npos;
}

} // namespace

// The read goes through KeepRowsConfirmed, so an empty answer is asked for twice. The error text
// is copied even on success; on an error no row is taken and *columns stays empty. A null field,
// such as CHARACTER_SET_NAME of an int column, becomes an empty string, and DATA_TYPE is lowered
// so that the exact comparisons against the type lists below match. The rows are released whatever
// the status.
int LoadColumnTypes(std::vector<ColumnType> *columns, std::string *errorText) {
    columns->clear();
    DbKeptRows rows;
    const int status = KeepRowsConfirmed(kColumnsStatement, 0, &rows);
    errorText->assign(rows.errorText);
    for (size_t row = 0; status == 0 && row < rows.rowCount; ++row) {
        ColumnType column;
        std::string *fields[] = {&column.table,      &column.column,       &column.dataType,
                                 &column.columnType, &column.characterSet, &column.collation};
        for (unsigned int i = 0; i < 6; ++i) {
            const char *value = KeptField(rows, row, i);
            fields[i]->assign(value != nullptr ? value : "");
        }
        column.dataType = Lower(column.dataType.c_str());
        columns->push_back(std::move(column));
    }
    ReleaseKeptRows(&rows);
    return status;
}

// A second match returns null at once, so a name that fits two entries differing only in letter
// case is taken as neither.
const ColumnType *FindColumnType(const std::vector<ColumnType> &columns, const char *table,
                                 const char *column) {
    const ColumnType *found = nullptr;
    for (const ColumnType &candidate : columns) {
        if (strcasecmp(candidate.table.c_str(), table) == 0 &&
            strcasecmp(candidate.column.c_str(), column) == 0) {
            if (found != nullptr) {
                return nullptr;
            }
            found = &candidate;
        }
    }
    return found;
}

// Both "utf8" and "utf8mb3" are accepted, the two names the server uses for its three-byte UTF-8
// set.
bool HandledCharacterSet(const std::string &characterSet) {
    return characterSet == "latin1" || characterSet == "utf8mb3" || characterSet == "utf8" ||
           characterSet == "utf8mb4";
}

bool IntegerDataType(const std::string &dataType) {
    for (const char *type : {"tinyint", "smallint", "mediumint", "int", "bigint"}) {
        if (dataType == type) {
            return true;
        }
    }
    return false;
}

// The collation name is lowered before the search, so "NOPAD" in any letter case counts; only the
// CHAR data type qualifies.
bool ComparedTwoWays(const ColumnType &column) {
    return column.dataType == "char" &&
           Lower(column.collation.c_str()).find("nopad") != std::string::npos;
}

// Integer types are checked first and need no character set or collation. Text needs a handled
// character set, a collation, and not ComparedTwoWays: varchar latin1 with latin1_swedish_ci is
// TEXT, char with utf8mb4_nopad_bin is OTHER, a varchar with an empty character set is OTHER, and
// decimal is OTHER.
ValueKind KindOfValues(const ColumnType &column) {
    if (IntegerDataType(column.dataType)) {
        return VALUES_INTEGER;
    }
    if (IsTextType(column.dataType) && HandledCharacterSet(column.characterSet) &&
        !column.collation.empty() && !ComparedTwoWays(column)) {
        return VALUES_TEXT;
    }
    return VALUES_OTHER;
}

// OTHER never compares alike, not even with itself. Integers of any width or sign do. Text needs
// exactly equal character set and collation strings, so a char(3) and a varchar(10) under
// utf8mb4_general_ci are alike.
bool CompareAlike(const ColumnType &a, const ColumnType &b) {
    const ValueKind kind = KindOfValues(a);
    if (kind != KindOfValues(b)) {
        return false;
    }
    switch (kind) {
    case VALUES_TEXT:
        return a.characterSet == b.characterSet && a.collation == b.collation;
    case VALUES_INTEGER:
        return true;
    case VALUES_OTHER:
        break;
    }
    return false;
}

// Both sides are checked for hashing, since a CHAR and a VARCHAR under one binary collation answer
// differently; integers must also share data type and signedness, so int with bigint, or int with
// int unsigned, fails here though CompareAlike accepts them.
bool HashJoinAlike(const ColumnType &a, const ColumnType &b) {
    return CompareAlike(a, b) && HashesAsItCompares(a) && HashesAsItCompares(b) &&
           (KindOfValues(a) != VALUES_INTEGER ||
            (a.dataType == b.dataType && Unsigned(a) == Unsigned(b)));
}

// Each WORD token is looked up, while quoted literals and qualified names are not; columns are
// listed once each, in order of first mention. A keyword counts only when a column of those tables
// bears its name.
std::vector<const ColumnType *> ColumnsOfStatement(const std::vector<ColumnType> &columns,
                                                   const std::string &text) {
    const std::vector<Token> tokens = Tokens(text);
    const std::vector<std::string> tables = TablesOf(tokens);
    std::vector<const ColumnType *> found;
    for (const Token &token : tokens) {
        if (token.kind != Token::WORD) {
            continue;
        }
        for (const ColumnType *column : ColumnsNamed(columns, tables, token.text)) {
            bool seen = false;
            for (const ColumnType *known : found) {
                seen = seen || known == column;
            }
            if (!seen) {
                found.push_back(column);
            }
        }
    }
    return found;
}

const ColumnType *ColumnComparedTwoWays(const std::vector<ColumnType> &columns,
                                        const std::string &text) {
    for (const ColumnType *column : ColumnsOfStatement(columns, text)) {
        if (ComparedTwoWays(*column)) {
            return column;
        }
    }
    return nullptr;
}

// A left side is a bare, non-number word followed by "=" or by "IN ( SELECT"; the token after that
// is the right side. "Badge = 'X'" and "Badge = 3" are skipped as values; "Badge = o.Owner" has a
// QUALIFIED right side, which finds no column and makes the result false.
bool ComparedPairs(const std::vector<ColumnType> &columns, const std::string &text,
                   std::vector<ColumnPair> *pairs) {
    pairs->clear();
    const std::vector<Token> tokens = Tokens(text);
    const std::vector<std::string> tables = TablesOf(tokens);
    bool known = true;
    for (size_t at = 0; at < tokens.size(); ++at) {
        if (tokens[at].kind != Token::WORD || IsNumber(tokens[at].text)) {
            continue;
        }
        // "A = B", or "A IN (SELECT B".
        size_t other = 0;
        if (IsSymbol(tokens, at + 1, "=")) {
            other = at + 2;
        } else if (IsWord(tokens, at + 1, "IN") && IsSymbol(tokens, at + 2, "(") &&
                   IsWord(tokens, at + 3, "SELECT")) {
            other = at + 4;
        } else {
            continue;
        }
        if (other >= tokens.size() || tokens[other].kind == Token::LITERAL ||
            tokens[other].kind == Token::SYMBOL ||
            (tokens[other].kind == Token::WORD && IsNumber(tokens[other].text))) {
            continue; // a value, not a column
        }
        const std::vector<const ColumnType *> a = ColumnsNamed(columns, tables, tokens[at].text);
        const std::vector<const ColumnType *> b =
            tokens[other].kind == Token::WORD ? ColumnsNamed(columns, tables, tokens[other].text)
                                              : std::vector<const ColumnType *>{};
        // A side that matches no column, or two (one column name in two of the statement's
        // tables), makes the result false, but the scan goes on so that later pairs are still
        // listed.
        if (a.size() != 1 || b.size() != 1) {
            known = false;
            continue;
        }
        pairs->push_back({a[0], b[0]});
    }
    return known;
}

// A pair that could not be resolved could be one that does not compare alike, so any unknown side
// gives false; a statement without comparisons gives true.
bool ComparedPairsAlike(const std::vector<ColumnType> &columns, const std::string &text) {
    std::vector<ColumnPair> pairs;
    if (!ComparedPairs(columns, text, &pairs)) {
        return false;
    }
    for (const ColumnPair &pair : pairs) {
        if (!CompareAlike(*pair.first, *pair.second)) {
            return false;
        }
    }
    return true;
}

// Integers always hash as they compare and OTHER never does. For text, the answer is false only
// for a VARCHAR or TEXT type under a collation ending in "_bin" without "nopad": varchar
// utf8mb4_bin gives false, while char utf8mb4_bin, varchar utf8mb4_general_ci and varchar
// utf8mb4_nopad_bin give true.
bool HashesAsItCompares(const ColumnType &column) {
    switch (KindOfValues(column)) {
    case VALUES_INTEGER:
        return true;
    case VALUES_TEXT: {
        // CHAR values are kept without trailing blanks; NO PAD collations
        // compare them too.
        const std::string collation = Lower(column.collation.c_str());
        const bool binary = collation.size() > 4 && collation.compare(collation.size() - 4, 4,
                                                                      "_bin") == 0;
        return column.dataType == "char" || !binary || collation.find("nopad") != std::string::npos;
    }
    case VALUES_OTHER:
        break;
    }
    return false;
}

// The statement's QUALIFIED token must equal "Orvadat." plus the table in full, case ignored; when
// none does, the stored name is used. A stored "badge" with "Orvadat.Badge" in the statement gives
// "Orvadat.Badge.Column".
std::string ColumnNameIn(const ColumnType &column, const std::string &statement) {
    std::string table = column.table;
    for (const Token &token : Tokens(statement)) {
        if (token.kind == Token::QUALIFIED &&
            strcasecmp(token.text.c_str(), ("Orvadat." + column.table).c_str()) == 0) {
            table = token.text.substr(std::strlen("Orvadat."));
            break;
        }
    }
    return "Orvadat." + table + "." + column.column;
}
