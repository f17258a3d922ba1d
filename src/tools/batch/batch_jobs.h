// The job file of preluxa-batch: one generator run per line, written as
//
//     FUNCTION TERMINAL PATH MODE
//
// with the fields separated by blanks or tabs (any run of them). A field in
// double quotes may contain blanks and tabs; "" inside the quotes stands for
// one double quote. Lines that are empty, hold only blanks, or whose first
// character other than a blank is '#' are skipped. A carriage return at the
// end of a line is dropped, so files edited on Windows read the same.
//
// LoadJobFile checks the whole file before anything runs, so that a mistake
// in line 40 does not show only after 39 files were replaced: FUNCTION must
// be one of the generator's DNL functions, MODE "0" (append) or "1"
// (create), the fields must fit what the generator accepts, a create job for
// a file must be the first job for that file, and the text must be UTF-8 or
// Windows-1252 (see LoadJobFile).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A job file larger than this, or with more lines, is refused unread.
constexpr size_t kJobFileMaxBytes = 10 * 1024 * 1024;
constexpr size_t kJobFileMaxLines = 100000;

// preluxa refuses a terminal name longer than this.
constexpr size_t kJobTerminalCapacity = 255;

// The longest PATH a job may have: preluxa takes 199 characters, and the
// temporary file it writes is PATH followed by ".tmp.<pid>.<job number>",
// with up to 7 digits for a Linux process id (at most 4194304) and up to 6
// for a job number (one job per line at most). A fixed bound, so that a
// file accepted today is accepted whatever process id tomorrow's run gets.
constexpr size_t kJobPathCapacity = 199 - (5 + 7 + 1 + 6);

// One generator run.
struct BatchJob {
    int line;             // line in the job file, counted from 1
    std::string function; // DNL function; upper-cased by LoadJobFile, as preluxa does
    std::string terminal; // terminal name; in Windows-1252 after LoadJobFile
    std::string path;     // download file, byte for byte as written; a relative
                          // path is taken from the working directory
    std::string mode;     // "1" creates the file, "0" appends (only these two
                          // after LoadJobFile)
};

// A line that is neither a job, a comment nor blank, or (line 0) a problem of
// the whole file.
struct JobFileError {
    int line;           // line in the job file, counted from 1; 0 for the whole file
    std::string reason; // what is wrong with it
};

// Splits one line (without its line feed) into fields. Returns an empty text,
// or the reason the line cannot be split; fields then holds what was read.
std::string SplitJobLine(std::string_view line, std::vector<std::string> *fields);

// Splits every line of a job file's text into its four fields, as written:
// the syntax only, none of the other checks of LoadJobFile. Returns true
// when no line was malformed; jobs gets the jobs in file order, errors every
// malformed line.
bool ParseJobText(std::string_view text, std::vector<BatchJob> *jobs,
                  std::vector<JobFileError> *errors);

// Reads and checks a whole job file before anything runs. Returns true when
// it can be run; jobs gets the jobs in file order. Otherwise errors holds one
// entry per problem (at most one per line; line 0 for a problem of the whole
// file: it cannot be read, is not a regular file, is too large or has too
// many lines, or is UTF-16) and nothing may run.
//
// The file is opened without waiting and read only when it is a regular
// file, never more than kJobFileMaxBytes + 1 bytes. A UTF-8 byte-order mark
// at its start is dropped. A file that is well-formed UTF-8 is taken as
// UTF-8: its terminal names are converted to Windows-1252, the generator's
// character set, and one that Windows-1252 cannot write is refused. Any
// other file is taken as Windows-1252, as it is; its five unassigned bytes
// are refused, and so is a file that mixes UTF-8 sequences with bytes that
// are no UTF-8. PATH is passed on byte for byte as written in either case:
// it names a file for the system, not a text for the database. A NUL byte
// is refused anywhere.
bool LoadJobFile(const std::string &path, std::vector<BatchJob> *jobs,
                 std::vector<JobFileError> *errors);
