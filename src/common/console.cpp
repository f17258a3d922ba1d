/*
 * Keeps a per-thread pair of output streams, and each accessor falls back to the standard stream
 * while its slot is null, so threads that never set one print as usual.
 */
#include "common/console.h"

#include <cstdarg>

namespace {

thread_local std::FILE *Out = nullptr;
thread_local std::FILE *Err = nullptr;

} // namespace

std::FILE *ConsoleOut() {
    return Out != nullptr ? Out : stdout;
}

std::FILE *ConsoleErr() {
    return Err != nullptr ? Err : stderr;
}

void SetConsole(std::FILE *out, std::FILE *err) {
    Out = out;
    Err = err;
}

void ConsolePrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(ConsoleOut(), format, args);
    va_end(args);
}
