/*
 * Writes to the download file and latches the first failure per thread, refusing later writes
 * until it is cleared; a failure without errno is recorded as EIO.
 */
#include "writers/download_output.h"

#include "common/run_state.h"

#include <cerrno>
#include <cstdio>

namespace {

thread_local int WriteError = 0;

} // namespace

int WriteToDownloadFile(const char *bytes, size_t length) {
    if (WriteError != 0) {
        return 0;
    }
    errno = 0;
    if (std::fwrite(bytes, 1, length, DownloadFile) == length) {
        return 1;
    }
    WriteError = errno != 0 ? errno : EIO;
    return 0;
}

int DownloadWriteFailed() {
    return WriteError;
}

void ClearDownloadWriteFailure() {
    WriteError = 0;
}
