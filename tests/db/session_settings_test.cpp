// A server whose global settings would cut or change what a statement
// returns without an error: every connection of the generator starts from
// known session settings, so its file is the one it builds on a server with
// the defaults.
#include "db/db.h"
#include "writers/mgdnl17p.h"

#include "support/test_db.h"
#include "support/writer_run.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The server's global settings a site might have, and what the session must
// read instead.
struct Setting {
    const char *name;
    const char *global;  // set on the server for the test
    const char *session; // what the generator's session must read
};

const std::vector<Setting> kSettings = {
    {"sql_select_limit", "2", "18446744073709551615"},
    {"max_join_size", "10", "18446744073709551615"},
    {"max_sort_length", "8", "8388608"},
    {"sql_mode", "'PAD_CHAR_TO_FULL_LENGTH,EMPTY_STRING_IS_NULL,ANSI_QUOTES'", ""},
    {"max_statement_time", "1000", "0.000000"},
    // Run at every connection of a login without SUPER, such as the
    // generator's: the connection would deliver utf8mb4 where it reads latin1.
    {"init_connect", "'SET NAMES utf8mb4'", nullptr},
    {"character_set_results", nullptr, "latin1"},
};

class SessionSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadFixture(ReadSourceFile("db/demo.sql"));
        for (const Setting &setting : kSettings) {
            if (setting.global != nullptr) {
                saved_.emplace_back(setting.name,
                                    QueryValue(std::string("SELECT @@GLOBAL.") + setting.name));
            }
        }
    }
    void TearDown() override {
        for (const auto &[name, value] : saved_) {
            const bool number =
                !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos;
            ExecSql("SET GLOBAL " + name + " = " + (number ? value : "'" + value + "'"));
        }
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SessionSettingsTest, GlobalSettingsThatCutOrChangeResultsDoNotReachTheRun) {
    WriterRun before = RunWriterInChild(WriteMGDNL17P, "EINGANG-01", [] {});
    ASSERT_EQ(before.result, 1);
    ASSERT_GT(before.file.size(), 2 * 85u) << "more badges than the limit";

    for (const Setting &setting : kSettings) {
        if (setting.global != nullptr) {
            ExecSql(std::string("SET GLOBAL ") + setting.name + " = " + setting.global);
        }
    }
    WriterRun run = RunWriterInChild(WriteMGDNL17P, "EINGANG-01", [] {
        // The child has connected: its session's values.
        for (size_t i = 0; i < kSettings.size(); ++i) {
            if (kSettings[i].session == nullptr) {
                continue;
            }
            const std::string query = std::string("SELECT @@SESSION.") + kSettings[i].name;
            MYSQL_RES *result = nullptr;
            MYSQL_ROW row = nullptr;
            if (mysql_query(DbConnectionHandle(), query.c_str()) != 0 ||
                (result = mysql_store_result(DbConnectionHandle())) == nullptr ||
                (row = mysql_fetch_row(result)) == nullptr || row[0] == nullptr ||
                std::string(row[0]) != kSettings[i].session) {
                std::_Exit(80 + static_cast<int>(i));
            }
            mysql_free_result(result);
        }
    });
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, before.out);
    EXPECT_EQ(SortedRecords(run.file, "MGDNL17P"), SortedRecords(before.file, "MGDNL17P"));
}

} // namespace
