// preluxa-view: shows what a download file tells a terminal, field by
// field, and checks that the file is well-formed before it is sent.
#pragma once

#include "shared/file_layouts.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One record (fixed-length) or line (IDSTAMM), split into the type's fields.
typedef std::vector<std::string> DecodedRecord;

// Splits a file into records; an incomplete last fixed-length record or an
// IDSTAMM line with another number of fields is decoded as far as it goes.
std::vector<DecodedRecord> DecodeFile(const FileType &type, const std::string &content);

// Splits one IDSTAMM line (without its line end) into its quoted fields.
// Returns false when the line is not a run of "..." fields separated by
// commas; `fields` then holds what could be read.
bool SplitQuotedLine(const std::string &line, std::vector<std::string> *fields);

// The same reading, counting the fields without keeping them.
bool CountQuotedFields(std::string_view line, size_t *count);

// One problem of a file: the record (from 1), the field's name (empty when
// the problem is not one field's) and what is wrong, in the file's bytes.
struct FileProblem {
    size_t record;
    std::string field;
    std::string text;
    bool operator==(const FileProblem &) const = default;
};

// "record 3, field AswGvo: date ... is not 8 digits".
std::string ProblemLine(const FileProblem &problem);

// Every problem of the file, in the order of the checks.
std::vector<FileProblem> CheckFile(const FileType &type, const std::string &content);

// The problems of CheckFile that keep the file from being read record by
// record (record lengths, line breaks, zero bytes, IDSTAMM's quoting),
// without the checks of field values.
std::vector<FileProblem> CheckFileStructure(const FileType &type, const std::string &content);

// The type named on the command line: MGDNL17P, ..., IDSTAMM, or the short
// forms 17P, 18P, 31P, 60P, IDS (letter case ignored); null for any other.
const FileType *TypeFromArgument(const std::string &name);

// The type the file name tells: a suffix .17P, .18P, .31P, .60P or .ids
// (letter case ignored), else a full type name in the name
// (".../T1.MGDNL31P"); null when it tells none.
const FileType *TypeFromFileName(const std::string &path);

// A type the file name tells (its suffix or a full type name in it) that is
// not `type`, or null: "MGDNL17P.31P" read as MGDNL31P gives MGDNL17P.
const FileType *TypeNameContradicts(const std::string &path, const FileType &type);

// The columns shown for a type: its fields, except for MGDNL18P, whose slots
// are shown whole (label and value together, as the terminal shows them, so
// that the date of a "#W1" slot, which reaches into the label's last column,
// is never split).
const FileType &DisplayType(const FileType &type);

enum OutputFormat { OUTPUT_TABLE, OUTPUT_CSV, OUTPUT_JSON };

// The character set of table, CSV and check lines: the file's own
// Windows-1252 bytes, or converted to UTF-8. JSON is always UTF-8.
enum OutputEncoding { ENCODING_WINDOWS_1252, ENCODING_UTF8 };

// The encoding an --encoding value names: utf-8 (utf8) or windows-1252
// (cp1252), letter case ignored. Returns false for any other.
bool ParseOutputEncoding(const char *text, OutputEncoding *encoding);

// The encoding that suits the locale's character set (LC_CTYPE as the
// program set it): UTF-8 when that is UTF-8, else Windows-1252.
OutputEncoding LocaleEncoding();

// A field's value as the viewer shows it: AswPin, the badge's PIN, as "****"
// unless `showPin` (an empty PIN stays empty), any other field as it is.
std::string ShownFieldValue(const std::string &field, const std::string &value, bool showPin);

// Masks AswPin in every record of `type`, as ShownFieldValue does.
void MaskPins(const FileType &type, std::vector<DecodedRecord> *records);

// Prints the decoded records with one named column per field of `type`.
void PrintRecords(const FileType &type, const std::vector<DecodedRecord> &records,
                  OutputFormat format, OutputEncoding encoding, std::FILE *out);

// Prints the result of a check: one line per problem and a closing line, or
// with `json` one JSON object with file, type, records and the problems.
void PrintCheck(const std::string &path, const FileType &type, size_t records,
                const std::vector<FileProblem> &problems, bool json, OutputEncoding encoding,
                std::FILE *out);

// The text of `text` (Windows-1252) in the output encoding.
std::string Encode(const std::string &text, OutputEncoding encoding);

// A JSON string of a Windows-1252 text, quotes included.
std::string JsonString(const std::string &text);

// A JSON string of a file name: taken as UTF-8 when it is well-formed UTF-8,
// else as Windows-1252, like the files.
std::string JsonFileName(const std::string &path);

// Characters of a text in the output encoding: UTF-8 continuation bytes do
// not count, so that a table's columns line up.
size_t ShownWidth(const std::string &text, OutputEncoding encoding);

// A CSV field: the text as it is, or quoted when it holds a comma, a double
// quote or a line break.
std::string CsvField(const std::string &text);

// Reads the whole file. Returns false with errno set.
bool ReadWholeFile(const char *path, std::string *content);

// The command line:
//   preluxa-view [--csv | --json] [--check] [--show-pin] [--encoding=ENC] FILE [TYPE]
//   preluxa-view --diff [--csv | --json] [--show-pin] [--encoding=ENC] OLD NEW [TYPE]
// Returns 0; 1 when --check found problems, --diff differences, or a file
// shown or checked is not whole or its name tells another type (a line on
// err each); 2 for a wrong command line, a file that cannot be read or
// (--diff) is not whole.
// The caller sets the locale (LC_CTYPE).
int RunViewer(int argc, const char *const *argv, std::FILE *out, std::FILE *err);
