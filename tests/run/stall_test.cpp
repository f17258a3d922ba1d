// A server that stops answering, at connect or in the middle of the walk: the
// configured timeouts end the run with a failure well before the default
// timeouts would, and the configuration refuses timeout values it cannot use.
#include "support/installation.h"
#include "support/stall_proxy.h"
#include "support/test_db.h"
#include "support/writer_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 255;

// Far below the 30 s that even the shortest default timeout would take, far
// above the 2 s the tests configure.
constexpr std::chrono::milliseconds kBound(20000);

const std::string kShortTimeouts =
    ConfigEntry(5, "CONNECT_TIMEOUT", "2") + ConfigEntry(6, "READ_TIMEOUT", "2");

// A run that hangs (a timeout not applied) is ended by this alarm instead of
// hanging the test program.
constexpr unsigned kAlarmSeconds = 60;

struct TimedResult {
    ProgramResult result;
    std::chrono::milliseconds took;
};

class StallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LoadFixture(ReadSourceFile("db/demo.sql"));
    }
    void SetUp() override {
        installation_.WriteConfigText(TestLoginText(kShortTimeouts));
    }
    std::string File() const {
        return installation_ / "out.dnl";
    }
    TimedResult RunThrough(const StallProxy &proxy, const std::string &function) const {
        auto start = std::chrono::steady_clock::now();
        ProgramResult result = RunProgramGuarded(
            PRELUXA_BINARY, {function, "EINGANG-01", File(), "1"}, installation_.workDir(),
            {proxy.EnvironmentEntry()}, {}, kAlarmSeconds);
        return {result, std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)};
    }
    Installation installation_;
};

TEST_F(StallTest, ServerSilentAtConnectEndsWithTheConnectionFailure) {
    WriteBytes(File(), "previous");
    StallProxy proxy(0);
    TimedResult run = RunThrough(proxy, "IDSTAMM");
    EXPECT_LT(run.took, kBound);
    EXPECT_EQ(run.result.exitStatus, kFailed);
    EXPECT_EQ(run.result.out,
              "DB-Connect-Error: 2013!Name:preluxa_ro Pwd:*** Net:localhost Schema:ORVADAT\n");
    EXPECT_NE(run.result.err.find("preluxa: database: Lost connection"), std::string::npos)
        << run.result.err;
    EXPECT_EQ(ReadBytes(File()), "previous");
}

// Silent after the handshake response or one of the session settings: still
// a connection failure, never a run that goes on.
TEST_F(StallTest, ServerSilentDuringSessionSetupEndsWithAConnectionFailure) {
    // The first silence the client meets is a lost connection (2013): never
    // a later statement's "server has gone away".
    const std::regex connectError("DB-Connect-Error: 2013!Name:preluxa_ro Pwd:\\*\\*\\* "
                                  "Net:localhost Schema:ORVADAT\n");
    for (long relayed = 1; relayed <= 4; ++relayed) {
        SCOPED_TRACE(relayed);
        WriteBytes(File(), "previous");
        StallProxy proxy(relayed);
        TimedResult run = RunThrough(proxy, "IDSTAMM");
        EXPECT_LT(run.took, kBound);
        EXPECT_EQ(run.result.exitStatus, kFailed);
        EXPECT_TRUE(std::regex_match(run.result.out, connectError)) << run.result.out;
        EXPECT_NE(run.result.err, "");
        EXPECT_EQ(ReadBytes(File()), "previous");
    }
}

TEST_F(StallTest, ServerSilentMidWalkFailsEveryFunction) {
    for (const std::string &function : kDnlFunctions) {
        SCOPED_TRACE(function);
        // The handshake, the session settings, the terminal lookup and the
        // first statements of the walk get through; the answer to the tenth
        // packet never comes.
        StallProxy proxy(10);
        TimedResult run = RunThrough(proxy, function);
        EXPECT_LT(run.took, kBound);
        EXPECT_EQ(run.result.exitStatus, kFailed) << run.result.out;
        const std::string &out = run.result.out;
        EXPECT_NE(out.find("Verbindung zur Datenbank verloren! SQLCode:2013\n"), std::string::npos)
            << out;
        // The walk had begun: it reports how far it got.
        EXPECT_NE(out.find("Ausweise gesamt: "), std::string::npos) << out;
        const std::string abort =
            "Programmabbruch: Fehler bei Erstellung der Datei " + function + "!\n";
        ASSERT_GE(out.size(), abort.size());
        EXPECT_EQ(out.substr(out.size() - abort.size()), abort);
        // The reason is the first failure's, not a later lookup's.
        EXPECT_EQ(run.result.err.rfind("preluxa: database: Lost connection to server during query", 0),
                  0u)
            << run.result.err;
    }
}

// The proxy itself changes nothing: a run through it that never stalls builds
// the same records with the same messages as a direct run.
TEST_F(StallTest, ProxyThatNeverStallsIsTransparent) {
    for (const std::string &function : kDnlFunctions) {
        SCOPED_TRACE(function);
        ProgramResult direct = installation_.Run({function, "EINGANG-01", File(), "1"});
        ASSERT_EQ(direct.exitStatus, 0) << direct.out;
        std::string expected = ReadBytes(File());
        ASSERT_NE(expected, "");
        std::remove(File().c_str());

        StallProxy proxy(StallProxy::kNeverStall);
        TimedResult run = RunThrough(proxy, function);
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.out << run.result.err;
        EXPECT_EQ(run.result.out, direct.out);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(SortedRecords(ReadBytes(File()), function), SortedRecords(expected, function));
    }
}

TEST_F(StallTest, TimeoutValuesOutsideWholeSecondsOneToADayAreRefused) {
    const char *const keys[] = {"CONNECT_TIMEOUT", "READ_TIMEOUT", "WRITE_TIMEOUT"};
    const char *const values[] = {// Out of range, also beyond what an int or unsigned int holds.
                                  "0", "86401", "4294967297", "99999999999999999999",
                                  // Not plain digits.
                                  "abc", "-5", "+5", " 5", "5 ", "2.5", "1e3"};
    for (const char *key : keys) {
        for (const char *value : values) {
            SCOPED_TRACE(std::string(key) + "=[" + value + "]");
            installation_.WriteConfigText(TestLoginText(ConfigEntry(5, key, value)));
            WriteBytes(File(), "previous");
            ProgramResult result = installation_.Run({"IDSTAMM", "EINGANG-01", File(), "1"});
            EXPECT_EQ(result.exitStatus, kFailed);
            // Refused before connecting: not even the connection line.
            EXPECT_EQ(result.out, std::string("Konfigurationswert ") + key +
                                      " ungueltig: " + value + " (1 bis 86400 Sekunden)!\n");
            EXPECT_EQ(ReadBytes(File()), "previous");
        }
    }
}

// Accepted values get as far as the connection attempt; a missing server
// socket makes that fail at once, whatever the timeouts.
TEST_F(StallTest, TimeoutValuesAtTheBoundsAreAccepted) {
    for (const char *key : {"CONNECT_TIMEOUT", "READ_TIMEOUT", "WRITE_TIMEOUT"}) {
        for (const char *value : {"1", "86400"}) {
            SCOPED_TRACE(std::string(key) + "=" + value);
            installation_.WriteConfigText(TestLoginText(ConfigEntry(5, key, value)));
            ProgramResult result = installation_.Run({"IDSTAMM", "EINGANG-01", File(), "1"},
                                                     {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"});
            EXPECT_EQ(result.exitStatus, kFailed);
            EXPECT_EQ(result.out, "DB-Connect-Error: 2002!Name:preluxa_ro Pwd:*** Net:localhost "
                                  "Schema:ORVADAT\n");
        }
    }
    installation_.WriteConfigText(TestLoginText(ConfigEntry(5, "CONNECT_TIMEOUT", "86400") +
                                                ConfigEntry(6, "READ_TIMEOUT", "86400") +
                                                ConfigEntry(7, "WRITE_TIMEOUT", "86400")));
    ProgramResult result = installation_.Run({"IDSTAMM", "EINGANG-01", File(), "1"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.err, "");
}

} // namespace
