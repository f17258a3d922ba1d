/*
 * Checks, against the database, the columns the generator reads that are stored in a character set
 * other than latin1. For each column it runs one statement that selects the values which do not
 * survive a trip through latin1, and turns the result into a finding that names up to three rows.
 * The column's role decides whether that finding is a problem or a note. Columns with no such
 * value are gathered per character set into one note at the end. A lost connection stops the whole
 * check, which then returns false.
 */
#include "tools/batch/batch_check_texts.h"

#include "db/db.h"
#include "db/kept_rows.h"
#include "db/unicode_text.h"
#include "lookup/text_columns.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Rows named in a finding; the count tells how many there are in all.
constexpr size_t kRowsShown = 3;

// What the generator does with such a value.
const char *Consequence(ColumnRole role) {
    // COLUMN_OTHER breaks out to the text after the switch, as would any role not listed.
    switch (role) {
    case COLUMN_IDENTIFIES_BADGE:
        return "the generator refuses these badges";
    case COLUMN_ACCESS_ITEM:
        return "the generator leaves these access rows out";
    case COLUMN_TERMINAL:
        return "the generator's runs for these terminals fail";
    case COLUMN_TEXT:
        return "the generator writes '?' in place of each such character and says so";
    case COLUMN_OTHER:
        break;
    }
    return "no download file shows these values";
}

// These are the roles whose bad values make a job fail, so their findings are problems rather than
// notes.
bool RefusesSomething(ColumnRole role) {
    return role == COLUMN_IDENTIFIES_BADGE || role == COLUMN_ACCESS_ITEM ||
           role == COLUMN_TERMINAL;
}

// What a line shows of a secret's value: only its first character without
// a Windows-1252 form, e.g. "PIN with U+1F600", never a character of the
// value itself.
std::string ShownSecret(const char *secret, std::string_view utf8) {
    std::string converted(utf8);
    DbUnmappedChar unmapped;
    ConvertUtf8FieldToLatin1(converted.data(), converted.size(), &unmapped);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unmapped.code));
    return std::string(secret) + " with " + code;
}

// The values of the column whose characters do not all come back from
// latin1, with the column naming their rows; both as UTF-8 bytes, which the
// connection passes on unconverted.
std::string UnmappedValuesStatement(const ReadColumn &read) {
    // The WHERE compares the value converted to latin1 and back with the value itself under a
    // binary collation, so any changed character counts. ORDER BY 1 sorts on the key's bytes, so
    // the rows named are the lowest keys.
    const std::string column = read.column;
    const std::string unicode = "CONVERT(" + column + " USING utf8mb4)";
    return "SELECT CAST(CONVERT(" + std::string(read.keyColumn) + " USING utf8mb4) AS BINARY), " +
           "CAST(" + unicode + " AS BINARY) FROM Orvadat." + read.table + " WHERE CONVERT(" +
           "CONVERT(" + column + " USING latin1) USING utf8mb4) <> " + unicode +
           " COLLATE utf8mb4_bin ORDER BY 1";
}

bool ConnectionLost(int status, std::vector<CheckFinding> *findings) {
    // Returns true only after adding its finding; the caller then stops with false. Any other
    // failure is left for the caller to report.
    if (DbLostConnection() == 0) {
        return false;
    }
    findings->push_back(
        {FINDING_PROBLEM, "connection lost: " + std::string(DbLostConnectionText()) + " (" +
                              std::to_string(status) + ")"});
    return true;
}

} // namespace

bool CheckTextColumns(std::vector<CheckFinding> *findings) {
    std::vector<NonLatin1Column> columns;
    int status = FindNonLatin1Columns(&columns);
    // A failure other than a lost connection still returns true: the check ran, and the finding
    // records why it could not look.
    if (status != 0) {
        if (ConnectionLost(status, findings)) {
            return false;
        }
        findings->push_back({FINDING_PROBLEM, "cannot read the character sets of the columns: " +
                                                  std::string(DbErrorText()) + " (" +
                                                  std::to_string(status) + ")"});
        return true;
    }
    // In the order of the generator's list, which keeps a table's columns
    // together.
    std::sort(columns.begin(), columns.end(),
              [](const NonLatin1Column &a, const NonLatin1Column &b) { return a.read < b.read; });
    // Columns whose values all have a form, by character set, named in one
    // line each.
    std::map<std::string, std::string> clean;
    for (const NonLatin1Column &column : columns) {
        const ReadColumn &read = *column.read;
        const std::string named = std::string("column Orvadat.") + read.table + "." + read.column +
                                  " is " + column.characterSet + ", not latin1";
        DbKeptRows rows;
        status = KeepRows(UnmappedValuesStatement(read), 0, &rows);
        if (status != 0) {
            if (ConnectionLost(status, findings)) {
                return false;
            }
            findings->push_back(
                {FINDING_PROBLEM, named + ": cannot look its values up: " + rows.errorText + " (" +
                                      std::to_string(status) + ")"});
            // Skipping to the next column lets one failing statement leave the other columns
            // checked.
            continue;
        }
        if (rows.rowCount == 0) {
            // Keyed by character set, so the closing notes come out in that set's name order, each
            // listing its columns as "table.col, table.col".
            std::string &list = clean[column.characterSet];
            list += (list.empty() ? "" : ", ") + std::string(read.table) + "." + read.column;
            continue;
        }
        // For 5 rows this reads "5 values have …", then names the first three rows and ends with
        // ", ...".
        std::string text = named + ": " + std::to_string(rows.rowCount) +
                           (rows.rowCount == 1 ? " value has" : " values have") +
                           " a character without a Windows-1252 form; " +
                           Consequence(read.role) + ": ";
        for (size_t row = 0; row < rows.rowCount && row < kRowsShown; ++row) {
            const std::string_view key = KeptKey(rows, row, 0);
            const std::string_view value = KeptKey(rows, row, 1);
            text += row == 0 ? "" : ", ";
            text += read.keyColumn + std::string(" ") + ShownUtf8(key);
            // For a secret column only the code point is shown. A value is left out when the key
            // column is the column itself, since the key already shows it.
            if (read.secret != nullptr) {
                text += " (" + ShownSecret(read.secret, value) + ")";
            } else if (std::string_view(read.keyColumn) != read.column) {
                text += " (" + ShownUtf8(value) + ")";
            }
        }
        if (rows.rowCount > kRowsShown) {
            text += ", ...";
        }
        findings->push_back({RefusesSomething(read.role) ? FINDING_PROBLEM : FINDING_NOTE, text});
    }
    for (const auto &[characterSet, list] : clean) {
        findings->push_back({FINDING_NOTE, "columns in " + characterSet +
                                               ", not latin1, read in Unicode; every value has a "
                                               "Windows-1252 form: " +
                                               list});
    }
    return true;
}

std::string ShownUtf8(std::string_view utf8) {
    std::string converted(utf8);
    DbUnmappedChar unmapped;
    ConvertUtf8FieldToLatin1(converted.data(), converted.size(), &unmapped);
    // A code of 0 means the conversion met no character without a form.
    if (unmapped.code == 0) {
        return converted.c_str();
    }
    return ShownText(unmapped);
}
