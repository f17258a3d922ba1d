// How the generator treats what surrounds it: download paths that are not
// plain files, standard descriptors the caller left closed, the server's view
// of how the connection ended, and a download file that stops taking bytes.
#include "support/installation.h"
#include "support/stall_proxy.h"
#include "support/test_db.h"
#include "support/writer_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFailed = 255;

// A run that hangs is ended by this alarm (exit status -1 then) instead of
// hanging the test program.
constexpr unsigned kAlarmSeconds = 30;

const char kConnected[] = "Mit Datenbank verbunden! Schema: ORVADAT\n";

// Runs preluxa in the installation's working directory like
// Installation::Run, with the descriptors in `closed` closed at its start and
// the alarm set.
ProgramResult RunGuarded(const Installation &installation, const std::vector<std::string> &args,
                         const std::vector<int> &closed = {}) {
    return RunProgramGuarded(PRELUXA_BINARY, args, installation.workDir(), {}, closed,
                             kAlarmSeconds);
}

// The lines of a console text, sorted: lines of badges that tie in the
// badge order may come in another order from one run to the next.
std::vector<std::string> SortedLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every entry under `root` with its type, to show that a run created,
// removed or replaced nothing.
std::set<std::string> Listing(const std::string &root) {
    std::set<std::string> entries;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        entries.insert(entry.path().string() + " " +
                       std::to_string(static_cast<int>(entry.symlink_status().type())));
    }
    return entries;
}

// The server counts an aborted client only once it notices the client is
// gone; waiting until no session of the generator's login is left makes the
// count settle.
void WaitForNoGeneratorSession() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (QueryValue("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" +
                      std::string(kReadOnlyUser) + "'") != "0") {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "a session of the generator's login stays open";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

long AbortedClients() {
    WaitForNoGeneratorSession();
    return std::stol(QueryRow("SHOW GLOBAL STATUS LIKE 'Aborted_clients'").at(1));
}

class DemoRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LoadFixture(ReadSourceFile("db/demo.sql"));
    }
    void SetUp() override {
        installation_.WriteTestLogin();
    }
    std::string File() const {
        return installation_ / "out.dnl";
    }
    Installation installation_;
};

class DownloadTargetTest : public DemoRunTest {};

// A FIFO with no reader would block the open for good; with a reader waiting
// the file would go into the pipe and the run would report success. Either
// way it is refused before anything is written, and left as it was.
TEST_F(DownloadTargetTest, FifoIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
    for (bool readerWaiting : {false, true}) {
        for (const char *mode : {"1", "0"}) {
            SCOPED_TRACE(std::string(readerWaiting ? "reader waiting" : "no reader") + ", mode " +
                         mode);
            int reader = readerWaiting ? open(File().c_str(), O_RDONLY | O_NONBLOCK) : -1;
            ASSERT_EQ(reader >= 0, readerWaiting);
            std::set<std::string> before = Listing(installation_ / "");
            ProgramResult result =
                RunGuarded(installation_, {"IDSTAMM", "EINGANG-01", File(), mode});
            EXPECT_EQ(result.exitStatus, kFailed);
            EXPECT_EQ(result.out, std::string(kConnected) + "Downloadfile " + File() +
                                      " konnte nicht geoeffnet werden!\n");
            EXPECT_EQ(result.err, "preluxa: " + File() + ": a FIFO cannot be a download file\n");
            EXPECT_EQ(Listing(installation_ / ""), before);
            if (reader >= 0) {
                char byte;
                EXPECT_LE(read(reader, &byte, 1), 0) << "bytes went into the FIFO";
                close(reader);
            }
        }
    }
}

// A character device that takes every byte is a valid target: the run
// behaves as it does with a file.
TEST_F(DownloadTargetTest, DevNullIsAValidDownloadPath) {
    for (const std::string &function : kDnlFunctions) {
        SCOPED_TRACE(function);
        ProgramResult normal = installation_.Run({function, "EINGANG-01", File(), "1"});
        ASSERT_EQ(normal.exitStatus, 0) << normal.out;
        for (const char *mode : {"1", "0"}) {
            ProgramResult result =
                RunGuarded(installation_, {function, "EINGANG-01", "/dev/null", mode});
            EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
            EXPECT_EQ(result.out, normal.out);
            EXPECT_EQ(result.err, "");
        }
    }
}

class ConnectionCloseTest : public DemoRunTest {};

// A run that ends with the connection open leaves the server to find the
// client gone, which it counts as an aborted client.
TEST_F(ConnectionCloseTest, RunsThatConnectedCloseTheConnection) {
    struct Case {
        const char *title;
        std::vector<std::string> args;
        int exitStatus;
    };
    std::vector<Case> cases;
    for (const std::string &function : kDnlFunctions) {
        cases.push_back({"complete run", {function, "EINGANG-01", File(), "1"}, 0});
    }
    cases.push_back({"unknown terminal", {"IDSTAMM", "EINGANG-1", File(), "1"}, kFailed});
    cases.push_back({"unusable download path",
                     {"IDSTAMM", "EINGANG-01", installation_ / "no/such", "1"},
                     kFailed});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.args[0]);
        long before = AbortedClients();
        ProgramResult result = installation_.Run(c.args);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out;
        EXPECT_EQ(AbortedClients(), before);
    }
}

// The measure itself: a connection that is dropped without a goodbye (the
// generator timed out on a silent proxy, then the proxy went) is counted.
TEST_F(ConnectionCloseTest, DroppedConnectionIsCountedAsAborted) {
    installation_.WriteConfigText(
        ConfigEntry(1, "LOGIN", kReadOnlyUser) + ConfigEntry(2, "PASS", kReadOnlyPassword) +
        ConfigEntry(3, "NET8", "localhost") + ConfigEntry(4, "SCHEMA", "orvadat.") +
        ConfigEntry(5, "READ_TIMEOUT", "2"));
    long before = AbortedClients();
    {
        StallProxy proxy(10);
        ProgramResult result =
            installation_.Run({"IDSTAMM", "EINGANG-01", File(), "1"}, {proxy.EnvironmentEntry()});
        EXPECT_EQ(result.exitStatus, kFailed) << result.out;
    }
    EXPECT_EQ(AbortedClients(), before + 1);
}

// A thousand badges, nearly all of them on terminal TRM-001: every file
// and the verbose console text of every function are many times the size of
// stdio's buffer, so both are written out part way through the walk.
class GeneratedRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LoadFixture(GeneratedInstallation(1000, 7));
    }
    void SetUp() override {
        installation_.WriteTestLogin();
    }
    std::string File() const {
        return installation_ / "out.dnl";
    }
    Installation installation_;
};

class StandardDescriptorsTest : public GeneratedRunTest {};

// A closed descriptor 0, 1 or 2 would be taken by the configuration file, the
// database socket or the download file, and console text flushed during the
// walk would go into the connection or the file.
TEST_F(StandardDescriptorsTest, ClosedAtStartTheRunStillBuildsTheSameFile) {
    const std::vector<std::vector<int>> closedSets = {{0}, {1}, {2}, {0, 1, 2}};
    for (const std::string &function : kDnlFunctions) {
        const std::vector<std::string> args = {function, "TRM-001", File(), "1", "/d"};
        ProgramResult normal = installation_.Run(args);
        ASSERT_EQ(normal.exitStatus, 0) << normal.out;
        ASSERT_GT(normal.out.size(), 4u * 4096u);
        const std::vector<std::string> expected = SortedRecords(ReadBytes(File()), function);
        for (const std::vector<int> &closed : closedSets) {
            std::string title = function + ", closed:";
            for (int fd : closed) {
                title += ' ';
                title += std::to_string(fd);
            }
            SCOPED_TRACE(title);
            std::remove(File().c_str());
            ProgramResult result = RunGuarded(installation_, args, closed);
            EXPECT_EQ(result.exitStatus, 0);
            // Compared as a whole: a mismatch of files this size is not worth
            // printing.
            EXPECT_TRUE(SortedRecords(ReadBytes(File()), function) == expected)
                << "the records differ from a normal run's";
            auto isClosed = [&closed](int fd) {
                return std::find(closed.begin(), closed.end(), fd) != closed.end();
            };
            if (!isClosed(1)) {
                EXPECT_TRUE(SortedLines(result.out) == SortedLines(normal.out))
                    << "the console text differs from a normal run's";
            }
            if (!isClosed(2)) {
                EXPECT_EQ(result.err, "");
            }
        }
    }
}

class WriteFailureTest : public GeneratedRunTest {};

// The badges read, from the totals line; -1 without one.
int BadgesRead(const std::string &out) {
    std::smatch match;
    static const std::regex totals("Ausweise gesamt: ([0-9]+) davon in Datei gestellt: [0-9]+\n");
    return std::regex_search(out, match, totals) ? std::stoi(match[1]) : -1;
}

TEST_F(WriteFailureTest, FullDeviceStopsTheWalkAndFailsTheRun) {
    if (!FileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    for (const std::string &function : kDnlFunctions) {
        SCOPED_TRACE(function);
        ProgramResult complete = installation_.Run({function, "TRM-001", File(), "1"});
        ASSERT_EQ(complete.exitStatus, 0) << complete.out;
        ASSERT_GT(ReadBytes(File()).size(), 4u * 4096u);
        int badges = BadgesRead(complete.out);

        ProgramResult result = installation_.Run({function, "TRM-001", "/dev/full", "1"});
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_NE(result.out.find(
                      "Downloadfile /dev/full konnte nicht vollstaendig geschrieben werden!\n"),
                  std::string::npos)
            << result.out;
        int read = BadgesRead(result.out);
        EXPECT_GE(read, 0) << result.out;
        // The first failed write comes with the first buffer that fills, well
        // before half of a file of more than four buffers.
        EXPECT_LT(read, badges / 2) << result.out;
        EXPECT_NE(result.err.find("preluxa: /dev/full: No space left on device\n"),
                  std::string::npos)
            << result.err;
    }
}

} // namespace
