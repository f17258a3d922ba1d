// DbInterrupt from another thread: a connect still waiting for the server
// fails at once, not after its connect timeout, and the interrupt holds until
// DbClearInterrupt: a later connect fails, and every statement after it on a
// connection fails as a lost connection, whether or not the server answers.
#include "db/db.h"

#include "support/stall_proxy.h"
#include "support/test_db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kLostConnection = 2013;
constexpr char kInterruptedText[] = "Lost connection to server: interrupted";

// Far longer than any step may take.
constexpr DbTimeouts kLongTimeouts = {60, 60, 60};

// A step that does not hold ends the process with status 1 and says which.
void Require(bool holds, const char *step) {
    if (!holds) {
        std::fprintf(stderr, "does not hold: %s (last error: %s)\n", step, DbErrorText());
        std::exit(1);
    }
}

int ConnectReadOnly() {
    return DbConnect(kReadOnlyUser, kReadOnlyPassword, "localhost", "ORVADAT");
}

// The steps, in a process of their own: the interrupt and the lost
// connection it latches are process-wide. Ends the process with status 0
// when every step held.
void RunInterruptSteps() {
    DbSetTimeouts(kLongTimeouts);
    // The client library reads the server's socket once, at its first use.
    StallProxy server(StallProxy::kNeverStall);
    setenv("MYSQL_UNIX_PORT", server.socketPath().c_str(), 1);
    {
        // The server is stopped: mysql_real_connect waits for its greeting
        // and has not returned, so the connection has no socket to show yet.
        server.Pause();
        std::thread interrupter([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            DbInterrupt();
        });
        auto start = std::chrono::steady_clock::now();
        int status = ConnectReadOnly();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        interrupter.join();
        server.Resume();
        Require(status == kLostConnection, "an interrupted connect fails as a lost connection");
        Require(seconds < 10.0, "an interrupted connect ends at once, not after 60 s");
        Require(std::strcmp(DbErrorText(), kInterruptedText) == 0, "its text says why");
    }
    Require(ConnectReadOnly() == kLostConnection,
            "a connect after the interrupt fails, though the server answers again");

    DbClearInterrupt();
    Require(ConnectReadOnly() == 0, "a connect after DbClearInterrupt succeeds");
    DbCursor cursor = {};
    cursor.statement = "SELECT 1";
    Require(DbExecute(&cursor) == 0, "a statement before the interrupt succeeds");
    DbFree(&cursor);
    DbInterrupt();
    for (int statement = 0; statement < 3; ++statement) {
        Require(DbExecute(&cursor) == kLostConnection,
                "every statement after the interrupt fails as a lost connection");
    }
    Require(DbLostConnection() == kLostConnection, "the lost connection is latched");
    std::exit(0);
}

TEST(DbInterruptTest, ConnectIsCutAndTheInterruptHoldsUntilCleared) {
    // The steps run in a fresh run of this program, not a copy of this
    // process with its open connection, which an interrupt would cut.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunInterruptSteps(), ::testing::ExitedWithCode(0), "");
}

} // namespace
