// What preluxa-explain shows as a badge's records is what the generator
// writes for that badge: for every badge and terminal of the installation
// and every function, the tool's tables hold exactly the badge's records of
// the generator's own file, field by field as preluxa-view shows them.
#include "tools/explain/explain_fixture.h"
#include "tools/view/view.h"

#include "common/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The table lines of each function's section of a trail, indentation taken
// off; a function without records has none.
std::map<std::string, std::vector<std::string>> TrailTables(const std::string &trail) {
    std::map<std::string, std::vector<std::string>> tables;
    std::string current;
    for (const std::string &line : TextLines(trail)) {
        std::string head = line.substr(0, line.find(':'));
        if (FindFileType(head) != nullptr && line.size() > head.size()) {
            current = head;
            tables[current];
            continue;
        }
        if (!current.empty() && line.starts_with("    ")) {
            tables[current].push_back(line.substr(4));
        } else {
            current.clear();
        }
    }
    return tables;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The badge's records of a file as preluxa-view's table lines.
std::vector<std::string> GeneratorTable(const FileType &type, const std::string &file,
                                        const std::string &badge) {
    const FileType &shown = DisplayType(type);
    std::vector<DecodedRecord> records;
    for (const DecodedRecord &record : DecodeFile(shown, file)) {
        // The badge number is the first field of every type.
        if (Trimmed(record[0]) == badge) {
            records.push_back(record);
        }
    }
    if (records.empty()) {
        return {};
    }
    std::FILE *table = std::tmpfile();
    PrintRecords(shown, records, OUTPUT_TABLE, ENCODING_WINDOWS_1252, table);
    std::rewind(table);
    std::string text;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, table)) > 0) {
        text.append(buffer, count);
    }
    std::fclose(table);
    return TextLines(text);
}

// A table's lines without the running number, the records sorted: rows of
// one badge that tie in the statements' order may come in either order.
std::vector<std::string> Comparable(std::vector<std::string> lines) {
    for (std::string &line : lines) {
        line = line.size() > 6 ? line.substr(6) : "";
    }
    if (lines.size() > 1) {
        std::sort(lines.begin() + 1, lines.end());
    }
    return lines;
}

class ExplainRecordsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LoadExplainInstallation();
    }
    void SetUp() override {
        installation_.WriteTestLogin();
    }
    Installation installation_;
};

TEST_F(ExplainRecordsTest, EveryBadgeShowsExactlyItsRecordsOfTheGeneratorsFile) {
    const std::vector<std::string> terminals = AllTerminals();
    const std::vector<std::string> badges = AllBadges();
    ASSERT_GE(terminals.size(), 5u);
    ASSERT_GE(badges.size(), 13u);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string before = Dates();
        // generator's file per terminal and function
        std::map<std::string, std::map<std::string, std::string>> files;
        for (size_t t = 0; t < terminals.size(); ++t) {
            for (const std::string &function : kDnlFunctions) {
                std::string path = installation_ / (std::to_string(t) + "." + function);
                ProgramResult run = installation_.Run({function, terminals[t], path, "1"});
                ASSERT_EQ(run.exitStatus, 0) << function << " " << terminals[t] << "\n" << run.out;
                files[terminals[t]][function] = ReadBytes(path);
            }
        }
        // the tool's tables per terminal and badge
        std::map<std::string, std::map<std::string, std::string>> trails;
        for (const std::string &terminal : terminals) {
            for (const std::string &badge : badges) {
                ProgramResult run = RunExplainProgram(
                    installation_, {"--show-pin", "--encoding=windows-1252", terminal, badge});
                ASSERT_EQ(run.exitStatus, 0) << terminal << " " << badge << "\n" << run.err;
                trails[terminal][badge] = run.out;
            }
        }
        if (Dates() != before) {
            continue;
        }

        size_t compared = 0;
        for (const std::string &terminal : terminals) {
            for (const std::string &badge : badges) {
                SCOPED_TRACE("terminal " + terminal + ", badge " + badge);
                const std::string &trail = trails[terminal][badge];
                std::map<std::string, std::vector<std::string>> tables = TrailTables(trail);
                for (const std::string &function : kDnlFunctions) {
                    SCOPED_TRACE(function);
                    ASSERT_EQ(tables.count(function), 1u) << trail;
                    std::vector<std::string> expected =
                        GeneratorTable(*FindFileType(function), files[terminal][function], badge);
                    EXPECT_EQ(Comparable(tables[function]), Comparable(expected)) << trail;
                    compared += expected.empty() ? 0 : expected.size() - 1;
                }
            }
        }
        // Most badges have records somewhere: the comparison is not empty.
        EXPECT_GT(compared, 60u);
        return;
    }
    FAIL() << "the date changed during both attempts";
}

} // namespace
