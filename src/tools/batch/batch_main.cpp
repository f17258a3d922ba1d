// preluxa-batch: runs the download generator for every job of a job file.
#include "tools/batch/batch.h"

int main(int argc, char **argv) {
    return RunBatch(argc, argv);
}
