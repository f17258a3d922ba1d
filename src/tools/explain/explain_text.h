// The trail's text: lines in Windows-1252 (the database's texts and the
// generator's console lines) converted to the output encoding as they are
// added, and record tables as preluxa-view prints them.
#pragma once

#include "tools/explain/explain_facts.h"
#include "tools/view/view.h"

#include <string>
#include <vector>

// Right-trimmed as the generator trims: blanks and tabs, but a text of only
// those stays as it is.
std::string Trimmed(const std::string &text);

// A column as stored, right-trimmed, or "NULL".
std::string Show(const Column &value);

// "status 8 (4 and 8 mean deleted)", or "status 0" for an active row.
std::string Status(const Column &status, bool active);

// "1 row", "2 rows".
std::string Plural(size_t count, const char *one, const char *many);

std::string Join(const std::vector<std::string> &parts, const char *separator);

// The text in double quotes.
std::string Quote(const std::string &text);

class TrailText {
  public:
    explicit TrailText(OutputEncoding encoding) : encoding_(encoding) {}

    // One line of Windows-1252 text, without its line end.
    void Line(const std::string &text);

    // The records as preluxa-view's table, every line indented.
    void Table(const FileType &type, const std::vector<DecodedRecord> &records,
               const std::string &indent);

    const std::string &text() const {
        return text_;
    }

  private:
    OutputEncoding encoding_;
    std::string text_;
};
