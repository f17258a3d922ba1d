// preluxa-explain: why a badge is or is not in a terminal's download files.
#include "tools/explain/explain.h"

#include <clocale>
#include <cstdio>

int main(int argc, char **argv) {
    // The locale's character set decides the default output encoding.
    std::setlocale(LC_CTYPE, "");
    return RunExplain(argc, argv, stdout, stderr);
}
