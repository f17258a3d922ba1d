// The text columns whose values the generator takes from the database, and
// how a run reads them: byte for byte while every one is latin1, in Unicode
// (converted in the client, nothing replaced silently) as soon as one is not.
#pragma once

#include <string>
#include <vector>

// What a column's value is to the files; it decides what becomes of a value
// with a character that has no Windows-1252 form.
enum ColumnRole {
    COLUMN_IDENTIFIES_BADGE, // the badge is refused
    COLUMN_ACCESS_ITEM,      // the access row is left out
    COLUMN_TERMINAL,         // the run ends: the terminal's model or display set
    COLUMN_TEXT,             // displayed: written with '?', and a line says so
    COLUMN_OTHER,            // numbers, dates, codes and values no file shows
};

struct ReadColumn {
    const char *table;
    const char *column;
    ColumnRole role;
    const char *keyColumn; // the column of the table that names the row (badge number, ...)
    // What the value is called when it is a secret, whose characters no line
    // may show (a PIN); null for any other value.
    const char *secret = nullptr;
};

extern const ReadColumn kReadColumns[];

// A column of kReadColumns that the installation keeps in another character
// set than latin1.
struct NonLatin1Column {
    const ReadColumn *read;
    std::string characterSet;
};

// Looks the character sets of the read columns up (one statement). Returns 0
// or the error number.
int FindNonLatin1Columns(std::vector<NonLatin1Column> *found);

// Called once a connection is made: keeps reading in latin1 when every read
// column is latin1 (the installation's statements and bytes stay exactly as
// they are), and otherwise switches the connection to Unicode texts. When
// the character sets cannot be looked up, reads Unicode, which is right for
// either kind of installation. Returns 0, or the error number of a
// connection that failed.
int PrepareTextReading();
