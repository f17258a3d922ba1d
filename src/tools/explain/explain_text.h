// The trail's text: lines in Windows-1252 (the database's texts and the
// generator's console lines) converted to the output encoding as they are
// added, and record tables as preluxa-view prints them.
#pragma once

#include "tools/view/view.h"

#include <string>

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
