/*
 * Redirects descriptor 1 into a temporary file around a call, so that what the generator's code
 * prints can be read back as a string and split into lines.
 */
#include "tools/explain/explain_console.h"

#include <unistd.h>

#include <cstdio>

bool CaptureConsole(const std::function<void()> &call, std::string *console) {
    console->clear();
    // This flush keeps output buffered before the call out of the capture. The flush after the
    // call pushes the call's buffered output into the file before descriptor 1 is restored.
    std::fflush(stdout);
    std::FILE *capture = std::tmpfile();
    if (capture == nullptr) {
        return false;
    }
    int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(fileno(capture), STDOUT_FILENO) < 0) {
        if (saved >= 0) {
            close(saved);
        }
        std::fclose(capture);
        return false;
    }
    call();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::rewind(capture);
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, capture)) > 0) {
        console->append(buffer, count);
    }
    std::fclose(capture);
    return true;
}

std::vector<std::string> ConsoleLines(const std::string &console) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb\n" gives a, an empty line and b: a final line end adds no empty line, and empty text
    // gives none.
    while (start < console.size()) {
        size_t end = console.find('\n', start);
        if (end == std::string::npos) {
            end = console.size();
        }
        lines.push_back(console.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
