// Where the generator's console lines go: standard output and error, or, for
// a run inside preluxa-batch's installation run, the capture of the job the
// calling thread builds. Each thread has its own pair, so jobs built at the
// same time keep their lines apart.
#pragma once

#include <cstdio>

// The calling thread's console streams (stdout and stderr unless set).
std::FILE *ConsoleOut();
std::FILE *ConsoleErr();

// Points the calling thread's console at the given streams; null restores
// stdout or stderr.
void SetConsole(std::FILE *out, std::FILE *err);

// printf to ConsoleOut().
void ConsolePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
