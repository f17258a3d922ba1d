/*
 * Runs a program as a child process whose three standard streams are pipes, and provides file
 * helpers. RunChild forks, and the child sets up its streams, environment, directory, closed
 * descriptors and alarm before it execs. The parent then feeds the input and drains output and
 * error together in ReadAll before it waits for the exit status. ScratchDir makes a unique
 * temporary directory and removes it with its content.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// All three pipes are polled together, so a child that fills one pipe while the parent writes or
// reads another cannot block both. The loop ends once output and error have both reached end of
// file.
void ReadAll(int outFd, int errFd, int inFd, const std::string &input, std::string *out,
             std::string *err) {
    size_t inputDone = 0;
    // With no input, the write end is closed at once, so the child sees end of file on its
    // standard input.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1;
        if (outFd >= 0) {
            outIndex = count;
            fds[count++] = {outFd, POLLIN, 0};
        }
        if (errFd >= 0) {
            errIndex = count;
            fds[count++] = {errFd, POLLIN, 0};
        }
        if (inFd >= 0) {
            inIndex = count;
            fds[count++] = {inFd, POLLOUT, 0};
        }
        // The timeout of -1 waits without limit; an interrupted poll is simply retried.
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        if (inIndex >= 0 && fds[inIndex].revents != 0) {
            ssize_t n = write(inFd, input.data() + inputDone, input.size() - inputDone);
            if (n > 0) {
                inputDone += static_cast<size_t>(n);
            }
            // A failed write also closes the input, which ends the feeding early.
            if (n <= 0 || inputDone == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        // These parallel arrays let one loop serve both output and error.
        int *fdsToRead[2] = {&outFd, &errFd};
        int indexes[2] = {outIndex, errIndex};
        std::string *targets[2] = {out, err};
        for (int i = 0; i < 2; ++i) {
            if (indexes[i] >= 0 && fds[indexes[i]].revents != 0) {
                // End of file (0) or an error closes that descriptor, which takes it out of the
                // next poll.
                ssize_t n = read(*fdsToRead[i], buffer, sizeof buffer);
                if (n > 0) {
                    targets[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    close(*fdsToRead[i]);
                    *fdsToRead[i] = -1;
                }
            }
        }
    }
    // The input may still be open when the child closed both outputs before it read everything.
    if (inFd >= 0) {
        close(inFd);
    }
}

// Runs the program in a child with the given standard input, closes the
// descriptors `closed` right before exec and sets an alarm that outlives the
// exec (0: none).
ProgramResult RunChild(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd, const std::string &input,
                       const std::vector<std::string> &environment,
                       const std::vector<int> &closed, unsigned alarmSeconds) {
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // In the child, the pipe ends are moved onto 0, 1 and 2 and the originals are closed, so
        // no stray pipe descriptors remain.
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            close(fd);
        }
        for (const std::string &entry : environment) {
            size_t equals = entry.find('=');
            // The last argument 1 overwrites inherited values of the same name.
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        if (chdir(cwd.c_str()) != 0) {
            // A failed chdir and a failed exec both give 127, so the caller cannot tell them
            // apart.
            _exit(127);
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        // These are closed after argv is built, as late as possible before exec.
        for (int fd : closed) {
            close(fd);
        }
        // The alarm survives execv; SIGALRM's default action ends the program, WIFEXITED is false,
        // and the status stays -1.
        alarm(alarmSeconds);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent closes the child's ends, so end of file arrives once the child has closed its
    // own.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramResult result{-1, "", ""};
    ReadAll(outPipe[0], errPipe[0], inPipe[1], input, &result.out, &result.err);
    int status = 0;
    // Retries while waitpid is interrupted.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal keeps the exit status -1.
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

} // namespace

ProgramResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &cwd, const std::string &input,
                         const std::vector<std::string> &environment) {
    return RunChild(program, args, cwd, input, environment, {}, 0);
}

ScratchDir::ScratchDir() {
    const char *base = std::getenv("TMPDIR");
    // TMPDIR is honored, with /tmp as the fallback; mkdtemp replaces the XXXXXX.
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/preluxa-test-XXXXXX";
    // mkdtemp rewrites its argument in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Owner permissions are added first, so that a directory whose permissions a test removed can
    // still be deleted; errors are ignored.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The single check covers both a failed open and a failed write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool FileExists(const std::string &path) {
    struct stat info;
    // True for any existing path, directories included.
    return stat(path.c_str(), &info) == 0;
}

void MakeDirs(const std::string &path) {
    // Does nothing for a directory that already exists, and creates any missing parents.
    std::filesystem::create_directories(path);
}

ProgramResult RunProgramGuarded(const std::string &program, const std::vector<std::string> &args,
                                const std::string &cwd, const std::vector<std::string> &environment,
                                const std::vector<int> &closed, unsigned alarmSeconds) {
    return RunChild(program, args, cwd, "", environment, closed, alarmSeconds);
}
