#include "tools/view/view.h"

#include <cstdio>

int main(int argc, char **argv) {
    return RunViewer(argc, argv, stdout, stderr);
}
