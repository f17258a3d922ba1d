#include "tools/batch/batch_check.h"

int CheckInstallation(const std::vector<BatchJob> &, std::FILE *) {
    return 0;
}
