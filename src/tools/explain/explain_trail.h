// The decision for one badge on one terminal, walked with the generator's
// own statements, lookups and writers on the open connection, as a trail of
// readable lines.
#pragma once

#include "tools/view/view.h"

#include <string>
#include <vector>

struct ExplainRequest {
    std::string terminal;               // terminal name as given
    std::string badge;                  // badge number as given
    std::vector<std::string> functions; // upper-case function names, in order
    bool showPin = false;               // show the PIN instead of "***"
    bool json = false;                  // one JSON document (UTF-8) instead of the lines
    OutputEncoding encoding = ENCODING_WINDOWS_1252;
};

enum ExplainOutcome {
    EXPLAINED,       // the trail is complete
    NOT_FOUND,       // the terminal or the badge is not in its table
    DATABASE_TROUBLE // a statement failed or the connection was lost: the trail is incomplete
};

// Builds the trail into `trail` (in the request's encoding, or as JSON). For
// NOT_FOUND and DATABASE_TROUBLE, `problem` says what (in Windows-1252) and
// `trail` holds what could be explained before (JSON: nothing for NOT_FOUND,
// "complete": false and the problem for DATABASE_TROUBLE).
ExplainOutcome ExplainBadge(const ExplainRequest &request, std::string *trail,
                            std::string *problem);
