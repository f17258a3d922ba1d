// The generator's lookups and writers print their console lines on standard
// output; preluxa-explain collects them instead, to show them in its trail.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs `call` with standard output (descriptor 1) sent to a temporary file
// and returns what it printed, byte for byte. Returns false, without running
// `call`, when no temporary file can be made.
bool CaptureConsole(const std::function<void()> &call, std::string *console);

// The lines of a console text, without their line ends.
std::vector<std::string> ConsoleLines(const std::string &console);
