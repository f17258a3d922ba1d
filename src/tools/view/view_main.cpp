#include "tools/view/view.h"

#include <clocale>
#include <cstdio>

int main(int argc, char **argv) {
    // The locale's character set decides the default output encoding.
    std::setlocale(LC_CTYPE, "");
    return RunViewer(argc, argv, stdout, stderr);
}
