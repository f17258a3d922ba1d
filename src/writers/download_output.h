// Writing records and lines to the open download file.
#pragma once

#include <cstddef>

// Writes the bytes to the download file. Returns 1, or 0 when the write
// failed (a full disk, say); the failure is then latched and the walk stops.
int WriteToDownloadFile(const char *bytes, size_t length);

// The system error number of the first failed write, 0 while none failed.
int DownloadWriteFailed();

// Forgets a failed write; called at the start of every badge walk.
void ClearDownloadWriteFailure();
