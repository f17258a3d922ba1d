// The installation's columns as the server describes them, and what their
// types let the installation run do with their values.
//
// The installation run answers the generator's per-badge statements from
// set-based statements, and for some of them groups, orders or
// deduplicates values itself. That is exact only where two values are
// equal to the engine exactly when they are equal to the server, and where
// the server answers an equality the same way whichever access path it
// takes. The column's type decides it (KindOfValues):
// - CHAR, VARCHAR and the TEXT types in latin1, utf8mb3 or utf8mb4: text,
//   compared by the server under its collation, told apart by its bytes;
//   but a CHAR column under a NO PAD collation is answered two ways
//   (ComparedTwoWays) and counts as other;
// - TINYINT, SMALLINT, MEDIUMINT, INT, BIGINT: integers, one text a value;
// - anything else (FLOAT, DOUBLE, DECIMAL, dates, binary strings, other
//   character sets): other, compared and grouped by the server alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ColumnType {
    std::string table;
    std::string column;
    std::string dataType;     // e.g. "varchar", "int"
    std::string columnType;   // e.g. "varchar(13)", "int(10) unsigned"
    std::string characterSet; // empty for a column without one
    std::string collation;    // likewise
};

// Reads the columns of the schema Orvadat from information_schema.COLUMNS
// (one statement). Returns 0 or the statement's error number, its text in
// *errorText.
int LoadColumnTypes(std::vector<ColumnType> *columns, std::string *errorText);

// The column of a table, letter case ignored as the server ignores it with
// lower_case_table_names; null when it is not there or found twice.
const ColumnType *FindColumnType(const std::vector<ColumnType> &columns, const char *table,
                                 const char *column);

// Whether the engine can compare a key with a column of this character set
// exactly as the server compares the literal: latin1, utf8mb3, utf8mb4.
bool HandledCharacterSet(const std::string &characterSet);

// Whether a data type is an integer type, whose values the server prints
// so that two equal numbers have one text.
bool IntegerDataType(const std::string &dataType);

// Whether the server may answer an equality on the column one way through
// an index and another without one: a CHAR column under a NO PAD collation
// (its index holds the value padded with blanks, which such a collation
// does not ignore).
bool ComparedTwoWays(const ColumnType &column);

enum ValueKind {
    VALUES_TEXT,    // text the server compares alike on every path; equal bytes, equal values
    VALUES_INTEGER, // one text per value
    VALUES_OTHER,   // left to the server: compared, grouped and ordered only there
};

ValueKind KindOfValues(const ColumnType &column);

// Whether the server compares the two columns as one type, the same way on
// every path: text of one character set and collation (CHAR and VARCHAR
// alike), or integers.
bool CompareAlike(const ColumnType &a, const ColumnType &b);

// Whether a hash join of the two columns, which hashes each side by its own
// type and collation, finds the pairs their comparison finds: they compare
// alike, each hashes as it compares (HashesAsItCompares), and integers are
// of one type and signedness.
bool HashJoinAlike(const ColumnType &a, const ColumnType &b);

// The columns a statement names: each word outside quotes that names a
// column of a table the statement reads (written "Orvadat.Table").
std::vector<const ColumnType *> ColumnsOfStatement(const std::vector<ColumnType> &columns,
                                                   const std::string &text);

// Two columns a statement compares with each other.
using ColumnPair = std::pair<const ColumnType *, const ColumnType *>;

// The pairs of columns the statement compares with each other ("A = B",
// "A IN (SELECT B"); false when a side names no column of the statement's
// tables, or more than one (the pairs found are still listed).
bool ComparedPairs(const std::vector<ColumnType> &columns, const std::string &text,
                   std::vector<ColumnPair> *pairs);

// The first column the statement names that ComparedTwoWays, or null.
const ColumnType *ColumnComparedTwoWays(const std::vector<ColumnType> &columns,
                                        const std::string &text);

// Whether every pair the statement compares compares alike. Where two
// columns do not, the server may answer their equality one way in a join
// and another in "IN (SELECT ...)" (a LooseScan semi-join compares under the
// subquery column's collation) or through one side's index.
bool ComparedPairsAlike(const std::vector<ColumnType> &columns, const std::string &text);

// Whether a hash join on the column finds exactly the pairs its comparison
// finds: integers, and text but under a PAD SPACE binary collation on a
// VARCHAR or TEXT column, whose hash keeps the trailing blanks its
// comparison ignores ('a' = 'a ', yet hashed apart).
bool HashesAsItCompares(const ColumnType &column);

// "Orvadat.Table.Column" as the statement spells the table (the server
// keeps table names in lower case under lower_case_table_names).
std::string ColumnNameIn(const ColumnType &column, const std::string &statement);
