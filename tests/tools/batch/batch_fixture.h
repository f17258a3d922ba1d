// What the preluxa-batch tests share: a scratch installation to run the
// batch in, stand-in generators, batches run in the background (to signal or
// kill them), and a small JSON reader for the run report.
#pragma once

#include "support/installation.h"
#include "support/process.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Summary and total lines with every duration as "T s" and the process id
// in temporary file names as "PID", so whole outputs can be compared.
inline std::string MaskVarying(const std::string &out) {
    std::string masked = std::regex_replace(out, std::regex("[0-9]+\\.[0-9] s\n"), "T s\n");
    return std::regex_replace(masked, std::regex("\\.tmp\\.[0-9]+\\."), ".tmp.PID.");
}

// Whether the process is gone: no such process, or a zombie that nobody has
// collected yet (it runs no more).
inline bool ProcessGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return true;
    }
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Waits up to `seconds` for the process to be gone.
inline bool WaitUntilGone(pid_t pid, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ProcessGone(pid)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits up to `seconds` for a file to exist.
inline bool WaitForFile(const std::string &path, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!FileExists(path)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program started in the background, its standard output and error going
// to files, with `environment` entries NAME=VALUE set in addition to the
// inherited ones; killed and collected when the object goes, if still running.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::string &program, const std::vector<std::string> &args,
                      const std::string &cwd, const std::string &outputBase,
                      const std::vector<std::string> &environment = {})
        : outPath_(outputBase + ".out"), errPath_(outputBase + ".err") {
        pid_ = fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
                _exit(127);
            }
            for (const std::string &entry : environment) {
                size_t equals = entry.find('=');
                setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
            }
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>(program.c_str()));
            for (const std::string &arg : args) {
                argv.push_back(const_cast<char *>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~BackgroundProgram() {
        if (!collected_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    BackgroundProgram(const BackgroundProgram &) = delete;
    BackgroundProgram &operator=(const BackgroundProgram &) = delete;

    pid_t pid() const {
        return pid_;
    }
    // Its standard error so far, while it runs (empty before it has begun).
    std::string ErrorSoFar() const {
        return FileExists(errPath_) ? ReadBytes(errPath_) : "";
    }
    // Waits up to `seconds` for the program to end and collects it: its
    // output and exit status, -1 when it did not exit by itself (then the
    // signal is in signal), -2 when it still ran and was killed.
    ProgramResult Wait(double seconds, int *signal = nullptr) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        int exitStatus = -2;
        while (true) {
            pid_t got = waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                if (signal != nullptr) {
                    *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                }
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        collected_ = true;
        return {exitStatus, ReadBytes(outPath_), ReadBytes(errPath_)};
    }

  private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
    bool collected_ = false;
};

// A batch in a scratch installation: srv/work is the working directory, the
// configuration file is two levels up, as the generator wants it.
class BatchFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        installation_.WriteTestLogin();
    }

    // A path in the working directory, where the batch runs.
    std::string Work(const std::string &name) const {
        return installation_.workDir() + "/" + name;
    }
    // Writes the job file jobs.txt and runs the batch in the working directory.
    ProgramResult Batch(const std::string &jobText, std::vector<std::string> options = {},
                        const std::vector<std::string> &environment = {}) const {
        WriteBytes(Work("jobs.txt"), jobText);
        options.push_back("jobs.txt");
        return RunProgram(PRELUXA_BATCH_BINARY, options, installation_.workDir(), "", environment);
    }
    // The same in the background, with its output in files named by `name`.
    std::unique_ptr<BackgroundProgram>
    StartBatch(const std::string &jobFile, const std::string &jobText,
               std::vector<std::string> options, const std::string &name,
               const std::vector<std::string> &environment = {}) const {
        WriteBytes(Work(jobFile), jobText);
        options.push_back(jobFile);
        return std::make_unique<BackgroundProgram>(PRELUXA_BATCH_BINARY, options,
                                                   installation_.workDir(), installation_ / name,
                                                   environment);
    }
    // Batch, for a run that might hang: killed after `seconds` (exit status
    // -2 then).
    ProgramResult BoundedBatch(const std::string &jobText, const std::vector<std::string> &options,
                               double seconds) const {
        return StartBatch("jobs.txt", jobText, options, "bounded")->Wait(seconds);
    }
    // The names in the working directory, to see that nothing else was left.
    std::set<std::string> WorkFiles() const {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(installation_.workDir())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // An executable shell script standing in for preluxa, called as
    // `stand-in FUNCTION TERMINAL TEMPORARY-PATH MODE` in the working
    // directory. Each name gives a script of its own.
    std::string StandIn(const std::string &body, const std::string &name = "stand-in") const {
        std::string path = installation_ / name;
        WriteBytes(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    Installation installation_;
};

// A batch on the demo installation, its files in out/: two jobs for
// EINGANG-01, one counting access by booking class, one by reader.
class DemoBatchFixture : public BatchFixture {
  protected:
    void SetUp() override {
        BatchFixture::SetUp();
        LoadFixture(ReadSourceFile("db/demo.sql"));
        MakeDirs(Work("out"));
    }
    static constexpr const char *kJobs = "MGDNL31P EINGANG-01 out/e.31P 1\n"
                                         "MGDNL17P EINGANG-01 out/e.17P 1\n";
};

// A JSON value as the run report uses them.
struct Json {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;
    std::vector<std::string> order; // member names as they came

    const Json &operator[](const std::string &name) const {
        auto found = members.find(name);
        if (kind != OBJECT || found == members.end()) {
            throw std::runtime_error("no member '" + name + "'");
        }
        return found->second;
    }
    const Json &operator[](size_t index) const {
        if (kind != ARRAY || index >= items.size()) {
            throw std::runtime_error("no item " + std::to_string(index));
        }
        return items[index];
    }
    bool IsNull() const {
        return kind == NUL;
    }
    long long Integer() const {
        if (kind != NUMBER) {
            throw std::runtime_error("not a number");
        }
        return static_cast<long long>(number);
    }
    const std::string &Text() const {
        if (kind != STRING) {
            throw std::runtime_error("not a string");
        }
        return text;
    }
};

// A strict reader of one JSON text (RFC 8259): any syntax error throws.
class JsonReader {
  public:
    static Json Parse(const std::string &text) {
        JsonReader reader(text);
        Json value = reader.Value();
        reader.SkipSpace();
        if (reader.at_ != text.size()) {
            reader.Fail("text after the value");
        }
        return value;
    }

  private:
    explicit JsonReader(const std::string &text) : text_(text) {}

    [[noreturn]] void Fail(const std::string &what) const {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(at_));
    }
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    bool Take(const std::string &word) {
        if (text_.compare(at_, word.size(), word) == 0) {
            at_ += word.size();
            return true;
        }
        return false;
    }
    void Expect(char c) {
        SkipSpace();
        if (at_ >= text_.size() || text_[at_] != c) {
            Fail(std::string("expected '") + c + "'");
        }
        ++at_;
    }
    static void AppendUtf8(unsigned code, std::string *out) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (true) {
            if (at_ >= text_.size()) {
                Fail("string not closed");
            }
            unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') {
                return out;
            }
            if (c < 0x20) {
                Fail("control character in a string");
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) {
                Fail("escape not closed");
            }
            char e = text_[at_++];
            const std::string simple = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            if (size_t k = simple.find(e); k != std::string::npos) {
                out += meant[k];
            } else if (e == 'u' && at_ + 4 <= text_.size()) {
                unsigned code =
                    static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
                at_ += 4;
                AppendUtf8(code, &out);
            } else {
                Fail("bad escape");
            }
        }
    }
    Json Value() {
        SkipSpace();
        Json value;
        if (at_ >= text_.size()) {
            Fail("no value");
        }
        char c = text_[at_];
        if (c == '{') {
            value.kind = Json::OBJECT;
            ++at_;
            SkipSpace();
            if (Take("}")) {
                return value;
            }
            do {
                std::string name = String();
                if (value.members.count(name) != 0) {
                    Fail("member '" + name + "' twice");
                }
                Expect(':');
                value.members[name] = Value();
                value.order.push_back(name);
                SkipSpace();
            } while (Take(","));
            Expect('}');
        } else if (c == '[') {
            value.kind = Json::ARRAY;
            ++at_;
            SkipSpace();
            if (Take("]")) {
                return value;
            }
            do {
                value.items.push_back(Value());
                SkipSpace();
            } while (Take(","));
            Expect(']');
        } else if (c == '"') {
            value.kind = Json::STRING;
            value.text = String();
        } else if (Take("true") || Take("false")) {
            value.kind = Json::BOOL;
            value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
        } else if (Take("null")) {
            value.kind = Json::NUL;
        } else {
            static const std::regex number("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?");
            std::smatch match;
            std::string rest = text_.substr(at_, 64);
            if (!std::regex_search(rest, match, number, std::regex_constants::match_continuous)) {
                Fail("no value");
            }
            value.kind = Json::NUMBER;
            value.number = std::stod(match.str());
            at_ += match.length();
        }
        return value;
    }

    const std::string &text_;
    size_t at_ = 0;
};

// The lines of a journal (JSON Lines), each parsed; every line must end with
// a line feed.
inline std::vector<Json> JournalLinesOf(const std::string &text) {
    std::vector<Json> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line has no line feed";
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(JsonReader::Parse(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// The strings of a JSON array.
// What became of a job's target: its line's "file", or for a line
// written before the rename ("pending"), that of its commit line.
inline std::string FinalFile(const std::vector<Json> &lines, const Json &job) {
    if (job["file"].Text() != "pending") {
        return job["file"].Text();
    }
    for (const Json &line : lines) {
        if (line["type"].Text() == "commit" && line["night"].Text() == job["night"].Text() &&
            line["pid"].Integer() == job["pid"].Integer() &&
            line["job"].Integer() == job["job"].Integer()) {
            return line["file"].Text();
        }
    }
    return "pending, not committed";
}
inline std::vector<const Json *> OfType(const std::vector<Json> &lines, const char *type) {
    std::vector<const Json *> found;
    for (const Json &line : lines) {
        if (line["type"].Text() == type) {
            found.push_back(&line);
        }
    }
    return found;
}

inline std::vector<std::string> Texts(const Json &array) {
    std::vector<std::string> texts;
    for (const Json &item : array.items) {
        texts.push_back(item.Text());
    }
    return texts;
}
