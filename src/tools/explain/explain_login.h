// The generator's login for preluxa-explain: read from the generator's
// configuration file with the generator's rules, then the generator's own
// connection (DbConnect), which reads one read-only snapshot.
#pragma once

#include <string>

// Reads LOGIN, PASS, NET8, SCHEMA and the timeouts from ../../files/querandol.ini
// relative to the working directory, as the generator does, and connects.
// Returns true, or false with what went wrong in `problem` (the password is
// never part of it).
bool ConnectWithGeneratorLogin(std::string *problem);
