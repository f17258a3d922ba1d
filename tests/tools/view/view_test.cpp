// The viewer reads back what every writer writes, and points at the
// record and field of every problem in a corrupted file.
#include "tools/view/view.h"

#include "writers/idstamm.h"
#include "writers/mgdnl17p.h"
#include "writers/mgdnl18p.h"
#include "writers/mgdnl31p.h"
#include "writers/mgdnl60p.h"

#include "support/process.h"
#include "support/test_db.h"
#include "support/writer_run.h"

#include "shared/layouts.h"
#include "shared/record_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

namespace {

struct WriterCase {
    const char *type;
    WriterFunction writer;
};

const WriterCase kWriters[] = {{"MGDNL17P", WriteMGDNL17P},
                               {"MGDNL18P", WriteMGDNL18P},
                               {"MGDNL31P", WriteMGDNL31P},
                               {"MGDNL60P", WriteMGDNL60P},
                               {"IDSTAMM", WriteIDSTAMM}};

class ViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        LoadFixture(ReadSourceFile("db/demo.sql"));
        // The demo's dates are relative to the day it is loaded: badge 10001
        // is valid from 400 days before.
        firstValidFrom_ = QueryValue("SELECT DATE_FORMAT(CURDATE() - INTERVAL 400 DAY, '%Y%m%d')");
        for (const WriterCase &c : kWriters) {
            files_.push_back(RunWriter(c.writer, "EINGANG-01").file);
        }
    }
    static std::string FileOf(const std::string &type) {
        for (size_t i = 0; i < std::size(kWriters); ++i) {
            if (type == kWriters[i].type) {
                return files_[i];
            }
        }
        return "";
    }
    static std::vector<std::string> files_;
    static std::string firstValidFrom_; // AswGvo of badge 10001, YYYYMMDD
};

std::vector<std::string> ViewTest::files_;
std::string ViewTest::firstValidFrom_;

// The lines of a text, without their CR LF or LF.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start && text[stop - 1] == '\r') {
            --stop;
        }
        lines.push_back(text.substr(start, stop - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Puts decoded fields back at their columns (or quotes them for IDSTAMM).
std::string Reassemble(const FileType &type, const std::vector<DecodedRecord> &records) {
    std::string file;
    for (const DecodedRecord &record : records) {
        if (type.recordLength == 0) {
            for (size_t f = 0; f < record.size(); ++f) {
                file += (f == 0 ? "\"" : ",\"") + record[f] + "\"";
            }
            file += "\r\n";
            continue;
        }
        std::string text(type.recordLength, ' ');
        for (size_t f = 0; f < record.size(); ++f) {
            text.replace(type.fields[f].field.column - 1, record[f].size(), record[f]);
        }
        file += text;
    }
    return file;
}

TEST_F(ViewTest, EveryWritersOutputReadsBackWholeAndChecksClean) {
    for (const WriterCase &c : kWriters) {
        SCOPED_TRACE(c.type);
        const FileType *type = FindFileType(c.type);
        ASSERT_NE(type, nullptr);
        std::string file = FileOf(c.type);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(FileTypeFromContent(file), type);
        std::vector<FileProblem> problems = CheckFile(*type, file);
        EXPECT_TRUE(problems.empty()) << ProblemLine(problems[0]);
        std::vector<DecodedRecord> records = DecodeFile(*type, file);
        EXPECT_EQ(Reassemble(*type, records), file) << "every column belongs to one field";
        EXPECT_EQ(records[0][0].substr(0, 5), "10001");
    }
}

TEST_F(ViewTest, FixedLengthFieldsNeverOverlap) {
    for (const FileType &type : FileTypes()) {
        if (type.recordLength == 0) {
            continue;
        }
        SCOPED_TRACE(type.name);
        std::vector<int> owners(type.recordLength, 0);
        for (const NamedField &named : type.fields) {
            ASSERT_LE(named.field.column + named.field.width - 1, type.recordLength);
            for (size_t c = 0; c < named.field.width; ++c) {
                ++owners[named.field.column - 1 + c];
            }
        }
        for (size_t c = 0; c < owners.size(); ++c) {
            EXPECT_LE(owners[c], 1) << "column " << c + 1;
        }
    }
}

// A corruption of a good file and the problem the check must name first.
struct Corruption {
    const char *type;
    const char *name;
    std::string (*corrupt)(std::string);
    std::string problem;
};

// The corruptions of the demo files; `firstValidFrom` is the first day of
// badge 10001, whose second MGDNL31P record is record 2.
std::vector<Corruption> Corruptions(const std::string &firstValidFrom) {
    std::string withLetter = firstValidFrom;
    withLetter[3] = 'x';
    return {
        {"MGDNL31P", "last record cut", [](std::string f) { return f.substr(0, f.size() - 1); },
         "record 11: only 47 of 48 characters"},
        {"MGDNL31P", "line break", [](std::string f) { return f.replace(50, 1, 1, '\n'); },
         "record 2: line break at column 3"},
        // Column 17 is the fourth digit of AswGvo (columns 14 to 21).
        {"MGDNL31P", "date with a letter",
         [](std::string f) { return f.replace(48 + 16, 1, 1, 'x'); },
         "record 2, field AswGvo: date \"" + withLetter + "\" is not 8 digits"},
        {"MGDNL31P", "flag 2", [](std::string f) { return f.replace(29, 1, 1, '2'); },
         "record 1, field TimeAuthFlag: flag \"2\" is not 0 or 1"},
        {"MGDNL31P", "constant changed", [](std::string f) { return f.replace(31, 1, 1, 'Y'); },
         "record 1, field Constant: \"YXXX,XX-\" is not XXXX,XX-"},
        {"MGDNL17P", "wrong reader number", [](std::string f) { return f.replace(40, 2, "05"); },
         "record 1, field Reader03: \"05\" is neither blank nor the reader number 03"},
        // Reader 5 is switched off at the gate, so its field is blank.
        {"MGDNL17P", "class without reader", [](std::string f) { return f.replace(52, 3, "X  "); },
         "record 1, field ReaderClass05: booking class \"X  \" without reader number"},
        {"IDSTAMM", "LF only", [](std::string f) { return f.erase(f.find("\r\n"), 1); },
         "record 1: line does not end with CR LF"},
        {"IDSTAMM", "field missing", [](std::string f) { return f.erase(0, f.find(",") + 1); },
         "record 1: 13 fields instead of 14"},
        {"IDSTAMM", "unquoted field", [](std::string f) { return f.erase(0, 1); },
         "record 1: not a line of quoted fields"},
        {"IDSTAMM", "flag 2",
         [](std::string f) { return f.replace(f.find("\"1\",\"1\""), 3, "\"2\""); },
         "record 1, field TimeAuthFlag: flag \"2\" is not 0 or 1"},
        {"MGDNL17P", "class in reader field 8",
         [](std::string f) { return f.replace(67, 1, 1, 'Z'); },
         "record 1: column 68 is not blank"},
        {"MGDNL18P", "zero byte", [](std::string f) { return f.replace(200, 1, 1, '\0'); },
         "record 2: zero byte at column 28"},
    };
}

TEST_F(ViewTest, CorruptedFilesNameRecordAndField) {
    ASSERT_EQ(firstValidFrom_.size(), 8u);
    for (const Corruption &c : Corruptions(firstValidFrom_)) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.name);
        std::string file = FileOf(c.type);
        std::string bad = c.corrupt(file);
        std::vector<FileProblem> problems = CheckFile(*FindFileType(c.type), bad);
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(ProblemLine(problems[0]), c.problem);
    }
}

// One run of preluxa-view and what it must give: exit status, the start of
// standard output, and standard error (its start when the status is 2, when
// the usage may follow).
struct ViewCase {
    std::vector<std::string> args;
    int exitStatus;
    std::string out;
    std::string err;
};

void ExpectViewCases(const std::vector<ViewCase> &cases, const ScratchDir &dir,
                     const std::vector<std::string> &environment = {"LC_ALL=C"}) {
    for (const ViewCase &c : cases) {
        std::string shown = "preluxa-view";
        for (const std::string &arg : c.args) {
            shown += " " + arg;
        }
        SCOPED_TRACE(shown);
        ProgramResult result = RunProgram(PRELUXA_VIEW_BINARY, c.args, dir.path(), "", environment);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
        if (c.exitStatus == 2) {
            EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(c.err, "");
        } else {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

TEST_F(ViewTest, CommandLineOptions) {
    ScratchDir dir;
    WriteBytes(dir / "x.31P", FileOf("MGDNL31P"));
    WriteBytes(dir / "-dash.31P", FileOf("MGDNL31P"));
    WriteBytes(dir / "ambiguous", std::string(45 * 48, ' '));
    const std::string usage =
        "usage: preluxa-view [--csv | --json] [--check] [--show-pin] [--encoding=ENC] FILE "
        "[TYPE]\n"
        "       preluxa-view --help | --version\n";
    const std::string version = std::string("preluxa-view ") + PRELUXA_VERSION + "\n";
    const std::string checked = "x.31P: MGDNL31P, 11 record(s), no problems\n";
    ExpectViewCases(
        {
            {{"--help"}, 0, usage + "\nShows a download file", ""},
            {{"-h"}, 0, usage, ""},
            {{"--version"}, 0, version, ""},
            {{"-V"}, 0, version, ""},
            {{"x.31P", "--check"}, 0, checked, ""},
            {{"--che", "x.31P"}, 0, checked, ""},
            {{"--check", "x.31P", "31p"}, 0, checked, ""},
            {{"--check", "--", "-dash.31P"}, 0, "-dash.31P: MGDNL31P, 11 record(s)", ""},
            {{"--encoding", "UTF-8", "--csv", "x.31P"}, 0, "AswNum,AswGvo,AswGbi,", ""},
            {{"--json", "--encoding=utf-8", "x.31P"}, 0, "{\"type\": \"MGDNL31P\"", ""},
            {{"--bogus", "x.31P"}, 2, "", "preluxa-view: unknown option '--bogus'\n" + usage},
            {{"-x", "x.31P"}, 2, "", "preluxa-view: unknown option '-x'\n" + usage},
            {{"--check=yes", "x.31P"}, 2, "", "preluxa-view: option '--check' takes no value\n"},
            {{"x.31P", "--encoding"}, 2, "", "preluxa-view: option '--encoding' needs a value\n"},
            {{"--encoding=latin1", "x.31P"},
             2,
             "",
             "preluxa-view: unknown encoding 'latin1': utf-8 or windows-1252\n"},
            {{"--csv", "--json", "x.31P"},
             2,
             "",
             "preluxa-view: options '--csv' and '--json' do not go together\n" + usage},
            {{"--check", "--csv", "x.31P"},
             2,
             "",
             "preluxa-view: options '--check' and '--csv' do not go together\n"},
            {{"--json", "--encoding=windows-1252", "x.31P"},
             2,
             "",
             "preluxa-view: option '--json' writes UTF-8 only, not windows-1252\n"},
            {{}, 2, "", "preluxa-view: no file given\n" + usage},
            {{"x.31P", "MGDNL31P", "extra"}, 2, "", "preluxa-view: too many arguments: 'extra'\n"},
            {{"x.31P", "MGDNL99P"}, 2, "", "preluxa-view: unknown file type 'MGDNL99P'\n"},
            {{"missing"},
             2,
             "",
             "preluxa-view: cannot read 'missing': No such file or directory\n"},
            {{"ambiguous"},
             2,
             "",
             "preluxa-view: cannot tell the type of 'ambiguous': give it as TYPE\n"},
        },
        dir);
}

// Without TYPE, the type comes from the file name's suffix (as an
// administrator names the files) or a full type name in it. The files are
// empty, so their content cannot tell. A name that tells two types is read
// by its suffix, and the other type is named on standard error.
TEST_F(ViewTest, TypeFromTheFileName) {
    ScratchDir dir;
    MakeDirs(dir / "dir.31P");
    std::vector<ViewCase> cases;
    struct Name {
        const char *file;
        const char *type;            // null: the name tells none
        const char *other = nullptr; // the type the name tells besides
    };
    const Name kNames[] = {
        {"EINGANG-01.17P", "MGDNL17P"},
        {"t1.18p", "MGDNL18P"},
        {"T1.31P", "MGDNL31P"},
        {"T1.60P", "MGDNL60P"},
        {"LAGER-03.ids", "IDSTAMM"},
        {"LAGER-03.IDS", "IDSTAMM"},
        {"T1.MGDNL31P", "MGDNL31P"},
        {"mgdnl60p.dnl", "MGDNL60P"},
        {"MGDNL31P.31p", "MGDNL31P"},
        {"MGDNL17P.31P", "MGDNL31P", "MGDNL17P"},
        {"idstamm.60P", "MGDNL60P", "IDSTAMM"},
        {"T1.17P.old", nullptr},
        {"17P", nullptr},
        {"T1-17P", nullptr},
        {"dir.31P/T1", nullptr},
    };
    for (const Name &name : kNames) {
        WriteBytes(dir / name.file, "");
        if (name.type != nullptr) {
            cases.push_back({{"--json", name.file},
                             name.other == nullptr ? 0 : 1,
                             std::string("{\"type\": \"") + name.type + "\", \"records\": []}\n",
                             name.other == nullptr
                                 ? ""
                                 : std::string("preluxa-view: '") + name.file + "' is read as " +
                                       name.type + ", but its name says " + name.other + "\n"});
        } else {
            cases.push_back({{name.file},
                             2,
                             "",
                             std::string("preluxa-view: cannot tell the type of '") + name.file +
                                 "': give it as TYPE\n"});
        }
    }
    ExpectViewCases(cases, dir);
}

// A file that is not whole, or whose name tells another type than it is read
// as, is still shown (or checked), with a line on standard error for each
// and exit status 1. --check names a file that is not whole itself. Read as
// MGDNL17P, an MGDNL31P file is named by its first such problem: a digit in
// column 68, which belongs to no MGDNL17P field.
TEST_F(ViewTest, FileNotWholeOrNamedForAnotherTypeIsShownWithALine) {
    ScratchDir dir;
    const std::string access = FileOf("MGDNL31P"); // 11 records of 48 characters
    ASSERT_EQ(access.size(), 11u * 48);
    WriteBytes(dir / "x.31P", access);
    WriteBytes(dir / "cut.31P", access.substr(0, access.size() - 1));
    WriteBytes(dir / "lager.17P", access);
    WriteBytes(dir / "T1.MGDNL31P", access);
    WriteBytes(dir / "plain", access);
    std::string master = FileOf("IDSTAMM");
    WriteBytes(dir / "lf.ids", master.erase(master.find("\r\n"), 1));
    const std::string table = "Nr     AswNum ";
    const std::string cut =
        "preluxa-view: 'cut.31P' is not a whole MGDNL31P file: record 11: only 47 of 48 "
        "characters\n";
    const std::string misnamed =
        "preluxa-view: 'lager.17P' is read as MGDNL31P, but its name says MGDNL17P\n";
    ExpectViewCases(
        {
            {{"cut.31P"}, 1, table, cut},
            {{"--csv", "cut.31P"}, 1, "AswNum,AswGvo,AswGbi,", cut},
            {{"--json", "cut.31P"}, 1, "{\"type\": \"MGDNL31P\", \"records\": [", cut},
            {{"--check", "cut.31P"}, 1, "cut.31P: record 11: only 47 of 48 characters\n", ""},
            {{"lf.ids"},
             1,
             table,
             "preluxa-view: 'lf.ids' is not a whole IDSTAMM file: record 1: line does not end "
             "with CR LF\n"},
            {{"lager.17P", "31P"}, 1, table, misnamed},
            {{"--json", "lager.17P", "MGDNL31P"}, 1, "{\"type\": \"MGDNL31P\"", misnamed},
            {{"--check", "lager.17P", "31P"},
             1,
             "lager.17P: MGDNL31P, 11 record(s), no problems\n",
             misnamed},
            {{"x.31P", "17P"},
             1,
             table,
             "preluxa-view: 'x.31P' is read as MGDNL17P, but its name says MGDNL31P\n"
             "preluxa-view: 'x.31P' is not a whole MGDNL17P file: record 1: column 68 is not "
             "blank\n"},
            {{"plain", "60P"},
             1,
             table,
             "preluxa-view: 'plain' is not a whole MGDNL60P file: record 12: only 33 of 45 "
             "characters\n"},
            {{"x.31P", "31p"}, 0, table, ""},
            {{"T1.MGDNL31P", "31P"}, 0, table, ""},
            {{"lager.17P", "17P"},
             1,
             table,
             "preluxa-view: 'lager.17P' is not a whole MGDNL17P file: record 1: column 68 is "
             "not blank\n"},
        },
        dir);

    // Every record is shown, the cut one as far as it goes.
    auto csvLines = [&dir](const char *file) {
        ProgramResult result =
            RunProgram(PRELUXA_VIEW_BINARY, {"--csv", file}, dir.path(), "", {"LC_ALL=C"});
        return Lines(result.out);
    };
    std::vector<std::string> whole = csvLines("x.31P");
    std::vector<std::string> shown = csvLines("cut.31P");
    ASSERT_EQ(shown.size(), 12u);
    ASSERT_EQ(whole.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.end() - 1),
              std::vector<std::string>(whole.begin(), whole.end() - 1));
    EXPECT_EQ(shown.back(), whole.back().substr(0, whole.back().size() - 1));
}

// The last cell of every record the output shows, which in IDSTAMM is
// AswPin: a table line's last |value|, a CSV line's last field, a JSON
// record's AswPin.
std::vector<std::string> PinCells(const std::string &format, const std::string &out) {
    std::vector<std::string> cells;
    if (format == "--json") {
        const std::string key = "\"AswPin\": \"";
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            size_t start = at + key.size();
            cells.push_back(out.substr(start, out.find('"', start) - start));
        }
        return cells;
    }
    std::vector<std::string> lines = Lines(out);
    for (size_t i = 1; i < lines.size(); ++i) { // after the header
        std::string line = lines[i];
        if (format == "--csv") {
            cells.push_back(line.substr(line.rfind(',') + 1));
            continue;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        size_t open = line.rfind('|', line.size() - 2);
        cells.push_back(line.substr(open + 1, line.size() - open - 2));
    }
    return cells;
}

// The PIN is masked in the table, CSV and JSON unless --show-pin is given;
// an empty PIN stays empty. The demo's master file has badges with a PIN and
// without one.
TEST_F(ViewTest, PinIsMaskedUnlessAskedFor) {
    ScratchDir dir;
    const std::string master = FileOf("IDSTAMM");
    WriteBytes(dir / "master.ids", master);
    const FileType &type = *FindFileType("IDSTAMM");
    ASSERT_EQ(type.fields.back().name, "AswPin");
    std::vector<std::string> pins;
    std::vector<std::string> masked;
    for (const DecodedRecord &record : DecodeFile(type, master)) {
        pins.push_back(record.back());
        masked.push_back(record.back().empty() ? "" : "****");
    }
    ASSERT_NE(std::count(masked.begin(), masked.end(), "****"), 0);
    ASSERT_NE(std::count(masked.begin(), masked.end(), ""), 0);
    for (const char *format : {"--table", "--csv", "--json"}) {
        for (bool showPin : {false, true}) {
            SCOPED_TRACE(std::string(format) + (showPin ? " --show-pin" : ""));
            std::vector<std::string> args = {"master.ids"};
            if (showPin) {
                args.insert(args.begin(), "--show-pin");
            }
            if (std::string(format) != "--table") {
                args.insert(args.begin(), format);
            }
            ProgramResult result =
                RunProgram(PRELUXA_VIEW_BINARY, args, dir.path(), "", {"LC_ALL=C"});
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(PinCells(format, result.out), showPin ? pins : masked) << result.out;
        }
    }
}

// Today's date as the generator writes it into a "#W1" slot.
std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%y", &local);
    return text;
}

// One MGDNL18P record placed as the writer places it: a label with an
// umlaut and a balance in slot 1, the date of a "#W1" slot in slot 2, which
// reaches into the label's last column.
std::string DisplayRecord(const std::string &today) {
    using namespace Mgdnl18p;
    std::string record(kLength, ' ');
    PlaceField(record.data(), kBadgeNumber, "10001");
    PlaceField(record.data(), LabelField(1),
               "Espa\xF1"
               "a");
    PlaceField(record.data(), ValueField(1), "+12.50");
    PlaceField(record.data(), LabelField(2), "Datum");
    PlaceField(record.data(), DateField(2), today.c_str());
    return record;
}

// Each display slot is one column with its whole text, so the date stands
// in one piece.
TEST_F(ViewTest, DisplaySlotsShowLabelAndValueTogether) {
    const std::string today = Today();
    ScratchDir dir;
    WriteBytes(dir / "display.18P", DisplayRecord(today));
    const std::string blankSlots = ",                    ,                    ,"
                                   "                    ,                    ,"
                                   "                    ,                    ";
    ExpectViewCases(
        {
            {{"--csv", "display.18P"},
             0,
             "AswNum,Slot1,Slot2,Slot3,Slot4,Slot5,Slot6,Slot7,Slot8\r\n"
             "10001        ,Espa\xF1"
             "a       +12.50 ,Datum       " +
                 today + blankSlots + "\r\n",
             ""},
            {{"--json", "display.18P"},
             0,
             "{\"type\": \"MGDNL18P\", \"records\": [\n  {\"AswNum\": \"10001        \", "
             "\"Slot1\": \"Espa\xC3\xB1"
             "a       +12.50 \", \"Slot2\": \"Datum       " +
                 today + "\", \"Slot3\": \"                    \"",
             ""},
            {{"display.18P"},
             0,
             "Nr     AswNum          Slot1                  Slot2                  Slot3",
             ""},
        },
        dir);

    // The writer's own file: slot 1 of the demo gate is the date.
    const FileType &shown = DisplayType(*FindFileType("MGDNL18P"));
    std::vector<DecodedRecord> records = DecodeFile(shown, FileOf("MGDNL18P"));
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records[0].size(), 9u);
    EXPECT_TRUE(
        std::regex_match(records[0][1], std::regex("Datum {7}[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}")))
        << records[0][1];
    // The check still goes by label and value fields, and finds no problem.
    std::vector<FileProblem> problems = CheckFile(*FindFileType("MGDNL18P"), DisplayRecord(today));
    EXPECT_TRUE(problems.empty()) << ProblemLine(problems[0]);
}

// Table and CSV follow the locale's character set unless --encoding says
// otherwise; JSON is UTF-8 whatever the locale.
TEST_F(ViewTest, OutputEncodingFollowsLocaleOrOption) {
    ScratchDir dir;
    WriteBytes(dir / "display.18P", DisplayRecord(Today()));
    std::string bad = FileOf("MGDNL31P");
    bad[48 + 16] = '\xE4'; // the fourth digit of record 2's AswGvo
    WriteBytes(dir / "bad.31P", bad);
    const std::string utf8 = "Espa\xC3\xB1"
                             "a";
    const std::string raw = "Espa\xF1"
                            "a";
    struct Case {
        const char *locale;
        std::vector<std::string> args;
        bool utf8;
    };
    const Case kCases[] = {
        {"C.UTF-8", {"display.18P"}, true},
        {"C", {"display.18P"}, false},
        {"C", {"--encoding=utf-8", "display.18P"}, true},
        {"C.UTF-8", {"--encoding=windows-1252", "display.18P"}, false},
        {"C.UTF-8", {"--csv", "display.18P"}, true},
        {"C", {"--csv", "display.18P"}, false},
        {"C", {"--json", "display.18P"}, true},
        {"C.UTF-8", {"--check", "bad.31P"}, true},
        {"C", {"--check", "bad.31P"}, false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string("LC_ALL=") + c.locale + " " + c.args[0]);
        ProgramResult result = RunProgram(PRELUXA_VIEW_BINARY, c.args, dir.path(), "",
                                          {std::string("LC_ALL=") + c.locale});
        bool check = c.args[0] == "--check";
        EXPECT_EQ(result.exitStatus, check ? 1 : 0) << result.err;
        std::string expected = check ? (c.utf8 ? "\xC3\xA4" : "\xE4") : (c.utf8 ? utf8 : raw);
        std::string other = check ? (c.utf8 ? "\xE4" : "\xC3\xA4") : (c.utf8 ? raw : utf8);
        EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find(other), std::string::npos) << result.out;
    }
}

// The table's columns line up in characters, also where a UTF-8 character
// takes two bytes.
TEST_F(ViewTest, TableColumnsLineUpInUtf8) {
    ScratchDir dir;
    WriteBytes(dir / "display.18P", DisplayRecord(Today()));
    ProgramResult result =
        RunProgram(PRELUXA_VIEW_BINARY, {"display.18P"}, dir.path(), "", {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    size_t lineEnd = result.out.find('\n');
    std::string header = result.out.substr(0, lineEnd);
    std::string record = result.out.substr(lineEnd + 1);
    auto characters = [](const std::string &text, size_t bytes) {
        size_t count = 0;
        for (size_t i = 0; i < bytes; ++i) {
            count += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        }
        return count;
    };
    ASSERT_NE(record.find("|Datum"), std::string::npos) << record;
    EXPECT_EQ(characters(record, record.find("|Datum")), characters(header, header.find("Slot2")));
}

// --check --json: the problems as one JSON object, values and a file name
// that is not UTF-8 converted from Windows-1252.
TEST_F(ViewTest, CheckAsJson) {
    ScratchDir dir;
    std::string bad = FileOf("MGDNL31P");
    bad[48 + 16] = '\xE4'; // the fourth digit of record 2's AswGvo
    bad.pop_back();        // record 11 one character short
    const std::string badName = "bad-\xE4.31P";
    WriteBytes(dir / badName, bad);
    WriteBytes(dir / "gut-\xC3\xA4.31P", FileOf("MGDNL31P"));
    std::string date = firstValidFrom_;
    date.replace(3, 1, "\xC3\xA4");
    ExpectViewCases(
        {
            {{"--check", "--json", badName},
             1,
             "{\"file\": \"bad-\xC3\xA4.31P\", \"type\": \"MGDNL31P\", \"records\": 11, "
             "\"problems\": [\n"
             "  {\"record\": 11, \"field\": null, \"text\": \"only 47 of 48 characters\"},\n"
             "  {\"record\": 2, \"field\": \"AswGvo\", \"text\": \"date \\\"" +
                 date +
                 "\\\" is not 8 digits\"}\n"
                 "]}\n",
             ""},
            {{"--json", "--check", "gut-\xC3\xA4.31P"},
             0,
             "{\"file\": \"gut-\xC3\xA4.31P\", \"type\": \"MGDNL31P\", \"records\": 11, "
             "\"problems\": []}\n",
             ""},
        },
        dir);
    ProgramResult result = RunProgram(PRELUXA_VIEW_BINARY, {"--check", "--json", badName},
                                      dir.path(), "", {"LC_ALL=C"});
    EXPECT_EQ(result.out.size(), result.out.find("]}\n") + 3) << "nothing after the object";
}

} // namespace
