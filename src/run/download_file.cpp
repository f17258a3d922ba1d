/*
 * Opens the download file through a descriptor so that a FIFO can be refused, and closes it while
 * reporting whether every write reached it. Opening checks the path with stat, opens it without
 * blocking, checks the open descriptor again, turns blocking back on and wraps the descriptor in a
 * stdio stream. Every refusal goes through RefuseOpen. Closing keeps the first error it sees,
 * taken in turn from the caller's write error, the flush, the stream's error flag and the close.
 */
#include "run/download_file.h"

#include "common/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Standard output is flushed first so that the German console line comes before the reason when
// both streams reach one terminal or log.
std::FILE *RefuseOpen(const char *path, const char *reason) {
    ConsolePrintf("Downloadfile %s konnte nicht geoeffnet werden!\n", path);
    std::fflush(ConsoleOut());
    std::fprintf(ConsoleErr(), "preluxa: %s: %s\n", path, reason);
    return nullptr;
}

} // namespace

std::FILE *OpenDownloadFile(const char *path, bool newFile) {
    struct stat info;
    if (stat(path, &info) == 0 && S_ISFIFO(info.st_mode)) {
        return RefuseOpen(path, "a FIFO cannot be a download file");
    }
    // O_NONBLOCK as well, should a FIFO take the path's place after the check:
    // its open then fails at once instead of waiting for a reader.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (newFile ? O_TRUNC : O_APPEND);
    int fd = open(path, flags, 0666);
    if (fd < 0) {
        return RefuseOpen(path, std::strerror(errno));
    }
    // The path is checked again on the descriptor itself, because stat and open act on the path at
    // different moments.
    if (fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode)) {
        close(fd);
        return RefuseOpen(path, "a FIFO cannot be a download file");
    }
    // Blocking is restored once a FIFO is ruled out, so later writes to a file or device wait
    // instead of failing with EAGAIN.
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        // errno is saved before close, which may change it.
        int error = errno;
        close(fd);
        return RefuseOpen(path, std::strerror(error));
    }
    std::FILE *file = fdopen(fd, newFile ? "w" : "a");
    if (file == nullptr) {
        int error = errno;
        close(fd);
        return RefuseOpen(path, std::strerror(error));
    }
    return file;
}

bool CloseDownloadFile(std::FILE *file, const char *path, int writeError) {
    int error = writeError;
    if (std::fflush(file) != 0 && error == 0) {
        error = errno;
    }
    // The error flag catches an earlier failed write and carries no code, so it is reported as
    // EIO.
    if (std::ferror(file) && error == 0) {
        error = EIO;
    }
    if (std::fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0) {
        return true;
    }
    ConsolePrintf("Downloadfile %s konnte nicht vollstaendig geschrieben werden!\n", path);
    std::fflush(ConsoleOut());
    std::fprintf(ConsoleErr(), "preluxa: %s: %s\n", path, std::strerror(error));
    return false;
}
