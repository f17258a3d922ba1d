/*
 * Draws a badge counter on one line of the console's error stream, only when that stream is a
 * terminal. StartProgress sets the total and draws 0. ShowProgress redraws only on a multiple of
 * 64 or the total, and then only 200 ms after the last draw unless it is the total. EndProgress
 * erases the line; all state is per thread.
 */
#include "writers/progress.h"

#include "common/console.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

thread_local bool Active = false;
thread_local long Total = 0;
thread_local long LastDrawn = -1;
thread_local timespec LastDraw = {};

long MillisecondsSince(const timespec &start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

void Draw(long done) {
    std::fprintf(ConsoleErr(), "\rAusweise: %ld von %ld", done, Total);
    std::fflush(ConsoleErr());
    LastDrawn = done;
    clock_gettime(CLOCK_MONOTONIC, &LastDraw);
}

} // namespace

void StartProgress(long total) {
    Active = isatty(fileno(ConsoleErr())) == 1;
    if (!Active) {
        return;
    }
    Total = total;
    Draw(0);
}

void ShowProgress(long done) {
    // Asking the clock for every badge would cost more than the drawing saves.
    if (!Active || done == LastDrawn || (done % 64 != 0 && done != Total)) {
        return;
    }
    if (done == Total || MillisecondsSince(LastDraw) >= 200) {
        Draw(done);
    }
}

void EndProgress() {
    if (!Active) {
        return;
    }
    // The carriage return goes back to the line start and the ANSI sequence erases to its end, so
    // no counter text is left behind.
    std::fputs("\r\033[K", ConsoleErr());
    std::fflush(ConsoleErr());
    Active = false;
}
