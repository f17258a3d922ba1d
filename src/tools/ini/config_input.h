// Values of preluxa-ini read from standard input ("-" on the command line),
// so that a password does not appear in the process list.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads one line from `in` into `value` (at most capacity - 1 characters),
// without its line end; a CR before the LF is dropped. When `in` is a
// terminal, "NAME: " goes to err first, and with `hidden` the terminal does
// not echo what is typed: its settings are restored afterwards, also after an
// error and when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the program while it
// waits. Returns 1, or 0 after printing the reason to err.
int ReadInputValue(std::FILE *in, const char *name, bool hidden, char *value, size_t capacity,
                   std::FILE *err);
