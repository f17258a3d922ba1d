// Opening and closing the download file.
#pragma once

#include <cstdio>

// Opens the download file for writing: created or truncated for a new file,
// created or appended to otherwise, with the permissions of fopen. A FIFO is
// refused before it is opened for writing, which would wait for a reader (a
// character device such as /dev/null is allowed). Returns the open file, or
// null after printing the open failure and its reason.
std::FILE *OpenDownloadFile(const char *path, bool newFile);

// Flushes and closes the download file. Returns true when every byte reached
// it; otherwise prints that the file is incomplete, with the reason.
bool CloseDownloadFile(std::FILE *file, const char *path, int writeError);
