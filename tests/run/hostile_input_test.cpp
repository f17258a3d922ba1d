// Names, numbers and configuration files that try to break the generator:
// every case ends with the correct file, or with a clear message and exit
// status -1, never with a crash or a statement altered by its input.
#include "support/installation.h"
#include "support/test_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <random>
#include <string>
#include <vector>

namespace {

// The exit status a run ending with -1 reports, because a process exit status keeps only its low
// eight bits.
constexpr int kFailed = 255;

// Terminals and badges whose names carry quotes, backslashes, percent signs,
// semicolons, comment markers and non-ASCII bytes. Every badge may book time
// on every terminal except the one whose name is an injection attempt.
const std::vector<std::string> kTerminals = {"T'1",    "T\\2",   "T%3",
                                             "T;4 --", "T/*5*/", "T\xE4\xF6\xFC"};
// The last badge is split into two literals because "\xDF6" would be read as one hex escape that
// swallows the 6; the two parts are joined into the three bytes B, 0xDF and 6.
const std::vector<std::string> kBadges = {"B'1",
                                          "B\\2",
                                          "B%s3",
                                          "B;4 --",
                                          "B/*5",
                                          "B\xDF"
                                          "6"};

// Wraps text in single quotes and puts a backslash before each quote and backslash, so the fixture
// can insert the names as they are; for example T'1 becomes 'T\'1'. Every other byte, including %
// and non-ASCII bytes, passes through unchanged.
std::string Quoted(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

// Builds a single string of INSERT statements joined by semicolons. Each terminal gets a terminal
// row and an MGSST35P row for booking class T. Each badge gets a badge row, an Orv113Awv row with
// location 1, and an Orv301Awb row for class T.
std::string Fixture() {
    std::string sql;
    for (const std::string &terminal : kTerminals) {
        sql += "INSERT INTO Orvadat.Orv1140Trm (TrmNam, TRMSAL) VALUES (" + Quoted(terminal) +
               ", 'S');"
               "INSERT INTO Orvadat.MGSST35P (M35TRM, M35BKL, M35LES, M35BCH) VALUES (" +
               Quoted(terminal) + ", 'T', '01', '1');";
    }
    for (const std::string &badge : kBadges) {
        sql += "INSERT INTO Orvadat.Orv301Asw (AswNum, AswGvo, AswBkl) VALUES (" + Quoted(badge) +
               ", CURDATE(), 'T');"
               "INSERT INTO Orvadat.Orv113Awv (AwvNum, AwvSto) VALUES (" +
               Quoted(badge) +
               ", 1);"
               "INSERT INTO Orvadat.Orv301Awb (AWBASW, AWBBKL, AWBZUV) VALUES (" +
               Quoted(badge) + ", 'T', 1);";
    }
    return sql;
}

class HostileInputTest : public ::testing::Test {
  protected:
    // The fixture is loaded once for the whole suite, not before each test; the tests only run the
    // generator and never change these rows.
    static void SetUpTestSuite() {
        LoadFixture(Fixture());
    }
    void SetUp() override {
        installation_.WriteTestLogin();
    }
    std::string File() const {
        return installation_ / "out.dnl";
    }
    Installation installation_;
};

// Each hostile terminal name must find its own row and all six badges. Each badge must also appear
// byte for byte inside double quotes, followed by a comma and the next quoted field.
TEST_F(HostileInputTest, HostileCharactersInNamesAreMatchedLiterally) {
    for (const std::string &terminal : kTerminals) {
        SCOPED_TRACE(terminal);
        ProgramResult result = installation_.Run({"IDSTAMM", terminal, File(), "1"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_NE(result.out.find("Ausweise gesamt: 6 davon in Datei gestellt: 6\n"),
                  std::string::npos)
            << result.out;
        std::string file = ReadBytes(File());
        for (const std::string &badge : kBadges) {
            EXPECT_NE(file.find("\"" + badge + "\",\""), std::string::npos) << badge;
        }
    }
}

TEST_F(HostileInputTest, InjectionAttemptMatchesNothing) {
    // A name that matched anything would find a terminal row.
    for (const std::string &terminal :
         {std::string("' OR '1'='1"), std::string("x' OR M35Trm LIKE '%"),
          std::string("\\' OR 1=1 -- "), std::string(255, '\'')}) {
        SCOPED_TRACE(terminal);
        // Removing the output first lets FileExists show that a failed lookup never creates the
        // file.
        std::remove(File().c_str());
        ProgramResult result = installation_.Run({"IDSTAMM", terminal, File(), "1"});
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.out, "Mit Datenbank verbunden! Schema: ORVADAT\n"
                              "Terminal " +
                                  terminal + " nicht gefunden!\n");
        EXPECT_FALSE(FileExists(File()));
    }
}

// Uses a fixed seed, so each seed always gives the same bytes and a failing seed can be rerun
// exactly; each byte is the low eight bits of one 32-bit draw.
std::string RandomBytes(unsigned seed, size_t size) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

TEST_F(HostileInputTest, BrokenConfigurationFilesEndWithAClearMessage) {
    const std::string noLogin =
        "Kein Datenbank-Login (LOGIN) in ../../files/querandol.ini gefunden!\n";
    const std::string malformedPrefix = "Konfigurationsdatei ../../files/querandol.ini fehlerhaft";
    const std::string login = ConfigEntry(1, "LOGIN", kReadOnlyUser);
    struct Case {
        const char *name;
        std::string text;
        // Case messages are in German and are checked against the program's actual output.
        std::string out; // expected output, or a prefix ending in "..."
    } cases[] = {
        {"empty", "", noLogin},
        {"only line feeds", "\n\n\n\n", malformedPrefix + " (Zeile 2)!\n"},
        {"heading line too long", std::string(300, 'x') + "\n1;LOGIN;00\n",
         malformedPrefix + " (Zeile 1)!\n"},
        {"value line too long", "PRELUXA;DB;\n1;LOGIN;" + std::string(500, 'A') + "\n",
         malformedPrefix + " (Zeile 2)!\n"},
        {"value line without separator", "PRELUXA;DB;\n1 LOGIN 00\n",
         malformedPrefix + " (Zeile 2)!\n"},
        {"lower-case hexadecimal",
         [&] {
             std::string text = login;
             for (char &c : text) {
                 c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
             }
             return text;
         }(),
         "DB-Connect-Error: 1045!..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installation_.WriteConfigText(c.text);
        ProgramResult result = installation_.Run({"IDSTAMM", kTerminals[0], File(), "1"});
        EXPECT_EQ(result.exitStatus, kFailed);
        // A trailing "..." marks an expected prefix; only the text before it is compared, for
        // example the first 23 characters of "DB-Connect-Error: 1045!".
        if (c.out.size() > 3 && c.out.compare(c.out.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(result.out.substr(0, c.out.size() - 3), c.out.substr(0, c.out.size() - 3));
        } else {
            EXPECT_EQ(result.out, c.out);
        }
        EXPECT_FALSE(FileExists(File()));
    }
}

TEST_F(HostileInputTest, RandomBytesAsConfigurationNeverCrash) {
    // Twenty seeds give files from 87 bytes (seed 1) to 790 bytes (seed 20). Since the content is
    // arbitrary, only a failure status and some output are required, not a particular message.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        installation_.WriteConfigText(RandomBytes(seed, 50 + seed * 37));
        ProgramResult result = installation_.Run({"IDSTAMM", kTerminals[0], File(), "1"});
        EXPECT_EQ(result.exitStatus, kFailed) << "seed " << seed;
        EXPECT_FALSE(result.out.empty()) << "seed " << seed;
    }
}

TEST_F(HostileInputTest, ConfigurationFileThatCannotBeReadIsNamed) {
    struct PathCase {
        const char *title;
        // Captureless lambdas convert to this function pointer; each one turns the configuration
        // path into one kind of unreadable entry.
        void (*make)(const std::string &path);
        const char *reason;
    };
    const PathCase cases[] = {
        {"missing", [](const std::string &) {}, "No such file or directory"},
        {"directory", [](const std::string &path) { MakeDirs(path); }, "Is a directory"},
        // Opening a FIFO for reading would wait for a writer for good.
        {"FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
        {"character device",
         [](const std::string &path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
         "not a regular file"},
    };
    const std::string config = installation_ / "files/querandol.ini";
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.title);
        // This clears whatever the previous case left at the path, since mkfifo and symlink fail
        // when the path already exists.
        std::filesystem::remove_all(config);
        c.make(config);
        // Writing a marker first shows that a configuration failure leaves an existing output file
        // untouched.
        WriteBytes(File(), "previous");
        ProgramResult result = installation_.Run({"IDSTAMM", kTerminals[0], File(), "1"});
        EXPECT_EQ(result.exitStatus, kFailed);
        EXPECT_EQ(result.out, std::string("Konfigurationsdatei ../../files/querandol.ini nicht "
                                          "lesbar: ") +
                                  c.reason + "!\n");
        EXPECT_EQ(ReadBytes(File()), "previous");
    }
}

// Tolerated forms of a good file still give the right login.
TEST_F(HostileInputTest, ToleratedConfigurationFormsStillConnect) {
    std::string good = ConfigEntry(1, "LOGIN", kReadOnlyUser) +
                       ConfigEntry(2, "PASS", kReadOnlyPassword) +
                       ConfigEntry(3, "NET8", "localhost") + ConfigEntry(4, "SCHEMA", "orvadat.");
    std::string crlf;
    // Replaces every line feed with CR LF, leaving every other byte in place.
    for (char c : good) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string oddLength = good;
    // Inserts three extra characters just before the line feed that ends the LOGIN entry, giving
    // the value an odd length.
    oddLength.insert(oddLength.find("\n", oddLength.find("1;LOGIN;")), "ABC");
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {
        {"CR LF line ends", crlf},
        {"no final line feed", good.substr(0, good.size() - 1)},
        {"incomplete last group ignored", oddLength},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installation_.WriteConfigText(c.text);
        ProgramResult result = installation_.Run({"IDSTAMM", kTerminals[0], File(), "1"});
        EXPECT_EQ(result.exitStatus, 0) << result.out;
        // Forty is the exact length of the connect line, so this checks the whole line without
        // depending on what follows it.
        EXPECT_EQ(result.out.substr(0, 40), "Mit Datenbank verbunden! Schema: ORVADAT");
    }
}

} // namespace
