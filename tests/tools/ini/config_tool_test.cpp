/*
 * Tests the tool that writes, edits, lists and prints entries of the generator's ini file,
 * checking its results against the generator's own reader, ReadConfigValue, and in a few tests
 * against the built programs. Most tests use a fixture that makes a fresh temporary directory,
 * seeds the file with exact bytes, calls either a tool function or RunConfigTool, and captures
 * output and errors through temporary streams. Comparing whole file contents before and after
 * shows that refused commands leave the file untouched and leave no extra files behind.
 * Table-driven tests loop over Case arrays, and SCOPED_TRACE names the failing case.
 */
#include "db/db.h"
#include "run/config.h"
#include "tools/ini/config_tool.h"

#include "support/installation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The file written for admin / geheim / dbhost / orvadat: the schema name is
// stored as "orvadat " because the generator drops its last character.
const char kWrittenFile[] = "PRELUXA;DB;\n1;LOGIN;D73ADA60571E0C4E\n"
                            "PRELUXA;DB;\n2;PASS;F873F3C730E9DF48\n"
                            "PRELUXA;DB;\n3;NET8;08C745688AE26340\n"
                            "PRELUXA;DB;\n4;SCHEMA;1C2A33DC890C92C7\n";

// Encrypted forms under the configuration key.
const char kNeuHex[] = "31DC562522AB93C8";    // "neu"
const char kDbhostHex[] = "08C745688AE26340"; // "dbhost"
const char kSchemaHex[] = "1C2A33DC890C92C7"; // "orvadat "

// Rewinds to the start and reads every byte with fgetc, so embedded zero bytes and CR LF survive.
// It then seeks back to the end, so later writes to the same stream append after what was read. On
// an update stream, that positioning call is also required between a read and a following write.
std::string ReadWhole(std::FILE *file) {
    std::string text;
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        // fgetc returns an int so that EOF stays distinct from every byte value; only real bytes
        // are narrowed to char.
        text += static_cast<char>(c);
    }
    std::fseek(file, 0, SEEK_END);
    return text;
}

// A stream whose content the test reads back afterwards.
struct Stream {
    // tmpfile opens an update-mode file that is deleted when it is closed. The tool writes to it
    // and the test reads it back through the same handle.
    std::FILE *file = std::tmpfile();
    ~Stream() {
        std::fclose(file);
    }
    // Returns everything written so far, not only the latest output, and leaves the position at
    // the end so later output is appended.
    std::string Text() {
        return ReadWhole(file);
    }
};

// Gives each test its own directory under /tmp and a file path inside it. Tool output and errors
// collect in out_ and err_ for the whole test, and TearDown deletes whatever the test left in the
// directory.
class ConfigToolTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing six X characters in place, so the pattern must be a
        // writable array rather than a string literal.
        char pattern[] = "/tmp/preluxa-ini-test-XXXXXX";
        // An ASSERT failure in SetUp stops the test before it runs against an empty directory_.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        // The file does not exist yet. Tests create it with WriteContent or through the tool, and
        // Content reports "<missing>" until then.
        path_ = directory_ + "/querandol.ini";
    }

    // Each entry is removed before the directory, because rmdir only removes an empty directory.
    void TearDown() override {
        for (const std::string &name : DirectoryEntries()) {
            std::remove((directory_ + "/" + name).c_str());
        }
        rmdir(directory_.c_str());
    }

    // Returns names in readdir order, with "." and ".." left out. A failed opendir gives an empty
    // list rather than a test failure.
    std::vector<std::string> DirectoryEntries() const {
        std::vector<std::string> names;
        DIR *dir = opendir(directory_.c_str());
        if (dir == nullptr) {
            return names;
        }
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
        return names;
    }

    // Binary mode with truncation, so a file holds exactly the given bytes, including CR LF and no
    // trailing newline.
    void WriteContent(const std::string &content) {
        std::FILE *file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }

    // "<missing>" tells tests that a failed write or set never created the file. No file content
    // in these tests equals that text.
    std::string Content() const {
        std::FILE *file = std::fopen(path_.c_str(), "rb");
        if (file == nullptr) {
            return "<missing>";
        }
        std::string text = ReadWhole(file);
        std::fclose(file);
        return text;
    }

    // The value is read through the generator's reader, not the tool, so a match shows the
    // generator would see it. A missing key fails the expectation and names the key; the returned
    // text is whatever the reader left in ConfigValue.
    std::string Lookup(const char *key) const {
        EXPECT_EQ(ReadConfigValue("", key, 0, path_.c_str()), CONFIG_FOUND) << key;
        return ConfigValue;
    }

    // Prepends the program name as the first argument, as a real command line has it. The given
    // input goes into a fresh stream that is rewound, so a "-" value is read from its start.
    // Output and errors go to the fixture's out_ and err_, so they accumulate across several Run
    // calls in one test.
    int Run(std::vector<const char *> args, const std::string &input = "") {
        args.insert(args.begin(), "preluxa-ini");
        Stream in;
        std::fwrite(input.data(), 1, input.size(), in.file);
        std::rewind(in.file);
        return RunConfigTool(static_cast<int>(args.size()), args.data(), in.file, out_.file,
                             err_.file);
    }

    // What was written to err_ since the last call.
    std::string NewErrors() {
        // err_ keeps every error of the test. errorsSeen_ marks how much earlier calls already
        // returned: after a first 40-byte message, the next call returns only bytes from offset 40
        // on.
        std::string text = err_.Text();
        std::string added = text.substr(errorsSeen_);
        errorsSeen_ = text.size();
        return added;
    }

    std::string directory_;
    std::string path_;
    Stream out_;
    Stream err_;
    // Byte offset into err_ that NewErrors has already handed out; it starts at 0 with an empty
    // stream.
    size_t errorsSeen_ = 0;
};

// Writes the file directly, then checks its exact bytes, its permissions, that it is the only
// entry in the directory, and that the generator reads each value back. SCHEMA comes back with the
// blank the write stored after it.
TEST_F(ConfigToolTest, WriteCreatesFileThatGeneratorReadsBack) {
    ASSERT_EQ(WriteConfigFile(path_.c_str(), "admin", "geheim", "dbhost", "orvadat", err_.file),
              kToolSuccess)
        << err_.Text();
    EXPECT_EQ(Content(), kWrittenFile);

    struct stat info;
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"querandol.ini"});

    EXPECT_EQ(Lookup("LOGIN"), "admin");
    EXPECT_EQ(Lookup("PASS"), "geheim");
    EXPECT_EQ(Lookup("NET8"), "dbhost");
    EXPECT_EQ(Lookup("SCHEMA"), "orvadat ");
}

TEST_F(ConfigToolTest, WriteReplacesExistingFile) {
    // The old content has an entry, OLD, that the written file lacks, so equality with
    // kWrittenFile shows the file was replaced rather than merged.
    WriteContent("PRELUXA;DB;\n1;OLD;0000000000000000\n");
    ASSERT_EQ(Run({"write", path_.c_str(), "admin", "geheim", "dbhost", "orvadat"}), kToolSuccess);
    EXPECT_EQ(Content(), kWrittenFile);
}

// list hides the password as *** unless asked to show it. It shows the schema name the generator
// uses, upper-cased without the stored blank, and for unset timeouts the defaults of 30, 300 and
// 300 seconds.
TEST_F(ConfigToolTest, ListShowsWhatGeneratorReads) {
    WriteContent(kWrittenFile);
    ASSERT_EQ(Run({"list", path_.c_str()}), kToolSuccess) << err_.Text();
    EXPECT_EQ(out_.Text(), "LOGIN:           \"admin\"\n"
                           "PASS:            ***\n"
                           "NET8:            \"dbhost\"\n"
                           "SCHEMA:          \"orvadat \" (schema used: ORVADAT)\n"
                           "CONNECT_TIMEOUT: (default 30)\n"
                           "READ_TIMEOUT:    (default 300)\n"
                           "WRITE_TIMEOUT:   (default 300)\n");

    Stream shown;
    // The second argument set to 1 shows the password in clear, as --show-password does on the
    // command line.
    ASSERT_EQ(ListConfigFile(path_.c_str(), 1, shown.file, err_.file), kToolSuccess);
    EXPECT_TRUE(shown.Text().starts_with("LOGIN:           \"admin\"\n"
                                         "PASS:            \"geheim\"\n"))
        << shown.Text();
}

// The timeouts as the generator takes them: its own entry's value, its
// default without one, and a value it refuses marked as such.
TEST_F(ConfigToolTest, ListShowsTheTimeoutsTheGeneratorUses) {
    // content is the whole file; timeoutLines is the expected listing from the CONNECT_TIMEOUT
    // line to the end.
    struct Case {
        const char *name;
        std::string content;
        int status;
        const char *timeoutLines;
    };
    // "0005" is listed as stored, not as 5, and an unset timeout still shows its default. A
    // refused value such as "0" makes the whole listing fail while it is still printed.
    const Case kCases[] = {
        {"set timeouts, one left at its default",
         std::string(kWrittenFile) + ConfigEntry(5, "READ_TIMEOUT", "600") +
             ConfigEntry(6, "CONNECT_TIMEOUT", "0005"),
         kToolSuccess,
         "CONNECT_TIMEOUT: 0005\n"
         "READ_TIMEOUT:    600\n"
         "WRITE_TIMEOUT:   (default 300)\n"},
        {"a value the generator refuses",
         std::string(kWrittenFile) + ConfigEntry(5, "WRITE_TIMEOUT", "0"), kToolFailure,
         "CONNECT_TIMEOUT: (default 30)\n"
         "READ_TIMEOUT:    (default 300)\n"
         "WRITE_TIMEOUT:   \"0\" (the generator refuses it: 1 to 86400 seconds)\n"},
        // An entry numbered 0 answers every lookup, but the generator takes a
        // timeout only from an entry of its own key.
        {"an entry answering every lookup", ConfigEntry(0, "LOGIN", "admin") + kWrittenFile,
         kToolSuccess,
         "CONNECT_TIMEOUT: (default 30)\n"
         "READ_TIMEOUT:    (default 300)\n"
         "WRITE_TIMEOUT:   (default 300)\n"},
    };
    // Each case overwrites the file and uses a fresh output stream, so only this case's listing is
    // compared.
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        WriteContent(c.content);
        Stream out;
        EXPECT_EQ(ListConfigFile(path_.c_str(), 0, out.file, err_.file), c.status);
        std::string text = out.Text();
        // Only the tail from CONNECT_TIMEOUT is compared, so the login lines before it do not
        // matter here, while anything printed after WRITE_TIMEOUT would make the comparison fail.
        size_t timeouts = text.find("CONNECT_TIMEOUT:");
        ASSERT_NE(timeouts, std::string::npos) << text;
        EXPECT_EQ(text.substr(timeouts), c.timeoutLines);
    }
}

// Timeout values: set stores exactly those the generator accepts. Each value
// is also given to the generator itself (with no server behind it), which
// must accept or refuse it the same way.
TEST(ConfigToolTimeouts, SetAcceptsTheValuesTheGeneratorAccepts) {
    // accepted tells whether both the tool and the generator must take the value.
    struct Case {
        const char *value;
        bool accepted;
    };
    // Accepted values are plain digits from 1 to 86400, leading zeros included. Signs, blanks
    // before or after, unit suffixes, fractions, 0, 86401 and a number too large for any integer
    // type are refused.
    const Case kCases[] = {
        {"1", true},
        {"86400", true},
        {"600", true},
        {"0600", true},
        {"0", false},
        {"86401", false},
        {"-5", false},
        {"+5", false},
        {" 5", false},
        {"5 ", false},
        {"5s", false},
        {"1.5", false},
        {"99999999999999999999", false},
    };
    // installation is used to hand the generator a configuration text and run it; dir holds the
    // file that set edits.
    Installation installation;
    ScratchDir dir;
    const std::string path = dir / "querandol.ini";
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string("value '") + c.value + "'");
        // IsTimeoutValue answers 1 or 0, which must match the table.
        EXPECT_EQ(IsTimeoutValue(c.value), c.accepted ? 1 : 0);

        // Reset for every case, so a refused set can be compared against the original bytes.
        WriteBytes(path, kWrittenFile);
        // "--" ends the options, so values such as "-5" reach set as a value and not as an unknown
        // option.
        ProgramResult set = RunProgram(PRELUXA_INI_BINARY,
                                       {"set", path, "READ_TIMEOUT", "--", c.value}, dir.path());
        EXPECT_EQ(set.exitStatus, c.accepted ? kToolSuccess : kToolFailure) << set.err;
        if (c.accepted) {
            // The stored text is exactly what was given, so "0600" keeps its leading zero.
            EXPECT_EQ(ReadConfigValue("", "READ_TIMEOUT", 0, path.c_str()), CONFIG_FOUND);
            EXPECT_STREQ(ConfigValue, c.value);
        } else {
            // The file is compared byte for byte, and the message must name the key, repeat the
            // value and state the accepted range.
            EXPECT_EQ(ReadBytes(path), kWrittenFile);
            EXPECT_EQ(set.err, std::string("preluxa-ini: invalid value for 'READ_TIMEOUT': '") +
                                   c.value +
                                   "' is not a whole number of seconds from 1 to 86400\n");
        }

        // A local host: the client library then only tries the missing socket.
        installation.WriteConfigText(
            ConfigEntry(1, "LOGIN", "admin") + ConfigEntry(2, "PASS", "x") +
            ConfigEntry(3, "NET8", "localhost") + ConfigEntry(4, "SCHEMA", "orvadat ") +
            ConfigEntry(5, "READ_TIMEOUT", c.value));
        // MYSQL_UNIX_PORT points at a socket file that does not exist, so no server is reached.
        // The check only looks for the generator's refusal message on standard output, which must
        // appear exactly for the values set refuses.
        ProgramResult run = installation.Run({"IDSTAMM", "T1", "out.dnl", "1"},
                                             {"MYSQL_UNIX_PORT=" + (dir / "no-server.sock")});
        bool refused =
            run.out.find("Konfigurationswert READ_TIMEOUT ungueltig") != std::string::npos;
        EXPECT_EQ(refused, !c.accepted) << run.out;
    }
}

// set takes only a mode the generator takes for TLS, in its spelling, and
// list then shows the TLS entries and whether the generator can use them.
TEST_F(ConfigToolTest, TlsModesAreCheckedWhenSetAndListed) {
    // Refused are other words for the same modes, upper case, an underscore in place of the dash,
    // a number and a trailing blank. Only the four exact lower-case spellings pass.
    for (const char *mode : {"on", "yes", "REQUIRED", "verify", "verify_ca", "1", "required "}) {
        SCOPED_TRACE(mode);
        WriteContent(kWrittenFile);
        EXPECT_EQ(Run({"set", path_.c_str(), "TLS", mode}), kToolFailure);
        EXPECT_EQ(NewErrors(), std::string("preluxa-ini: invalid value for 'TLS': '") + mode +
                                   "' is none of off, required, verify-ca, verify-identity\n");
        EXPECT_EQ(Content(), kWrittenFile);
    }
    // Reset once, so each accepted mode replaces the TLS entry left by the previous one, and the
    // file ends with verify-identity, which the listing below relies on.
    WriteContent(kWrittenFile);
    for (const char *mode : {"off", "required", "verify-ca", "verify-identity"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Run({"set", path_.c_str(), "TLS", mode}), kToolSuccess) << NewErrors();
        EXPECT_EQ(Lookup("TLS"), mode);
    }
    // verify-identity without its CA file: listed, and refused as the
    // generator refuses it; with a CA file it can read, accepted.
    Stream listed;
    // The listing still prints the TLS line, but fails because verify-identity has no TLS_CA
    // entry.
    EXPECT_EQ(ListConfigFile(path_.c_str(), 0, listed.file, err_.file), kToolFailure);
    EXPECT_TRUE(listed.Text().ends_with("TLS:             \"verify-identity\"\n")) << listed.Text();
    EXPECT_EQ(NewErrors(), "preluxa-ini: the generator refuses '" + path_ +
                               "': configuration value TLS_CA is missing: TLS=verify-identity "
                               "checks the server's certificate against it\n");
    const std::string ca = directory_ + "/ca.pem";
    // The CA file holds a single header line; this test only needs a file that exists and can be
    // read.
    WriteBytes(ca, "-----BEGIN CERTIFICATE-----\n");
    EXPECT_EQ(Run({"set", path_.c_str(), "TLS_CA", ca.c_str()}), kToolSuccess) << NewErrors();
    Stream again;
    // With TLS_CA set to that readable file, the same listing succeeds and shows both entries
    // last.
    EXPECT_EQ(ListConfigFile(path_.c_str(), 0, again.file, err_.file), kToolSuccess) << NewErrors();
    EXPECT_TRUE(again.Text().ends_with("TLS:             \"verify-identity\"\n"
                                       "TLS_CA:          \"" + ca + "\"\n"))
        << again.Text();
}

// set changes only entries the generator reads; any other key is refused
// before a value is read from standard input, and the file stays as it was.
TEST_F(ConfigToolTest, SetRefusesKeysTheGeneratorDoesNotRead) {
    // Refused keys differ from real ones by case, by a prefix or suffix, or by a longer or shorter
    // word.
    for (const char *key :
         {"FOO", "pass", "Login", "PASSWORD", "TIMEOUT", "READ_TIMEOUTS", "NET"}) {
        SCOPED_TRACE(key);
        WriteContent(kWrittenFile);
        // The value "-" would be read from standard input. Run gives empty input, so a key checked
        // only after reading would fail with an end-of-input message instead of this one.
        EXPECT_EQ(Run({"set", path_.c_str(), key, "-"}), kToolUsageError);
        const std::string message = std::string("preluxa-ini: unknown key '") + key +
                                    "': the generator reads only LOGIN, PASS, NET8, SCHEMA, "
                                    "CONNECT_TIMEOUT, READ_TIMEOUT, WRITE_TIMEOUT, TLS, "
                                    "TLS_CA, TLS_CERT and TLS_KEY\n";
        EXPECT_EQ(NewErrors(), message);
        EXPECT_EQ(Content(), kWrittenFile);
        // Calling the function directly gives the same status and the same message, without going
        // through argument parsing.
        EXPECT_EQ(SetConfigEntry(path_.c_str(), key, "1", err_.file), kToolUsageError);
        EXPECT_EQ(NewErrors(), message);
        EXPECT_EQ(Content(), kWrittenFile);
    }
    // Every entry of kTimeoutEntries must be accepted, and the generator must read each value
    // back.
    for (const TimeoutEntry &timeout : kTimeoutEntries) {
        SCOPED_TRACE(timeout.key);
        EXPECT_EQ(SetConfigEntry(path_.c_str(), timeout.key, "45", err_.file), kToolSuccess)
            << err_.Text();
        EXPECT_EQ(Lookup(timeout.key), "45");
    }
}

// With only LOGIN present, list prints every line, marks the missing required entries "(not
// found)", shows the timeout defaults, and returns a failure.
TEST_F(ConfigToolTest, ListReportsMissingEntriesAndFile) {
    WriteContent("PRELUXA;DB;\n1;LOGIN;D73ADA60571E0C4E\n");
    EXPECT_EQ(Run({"list", path_.c_str(), "--show-password"}), kToolFailure);
    EXPECT_EQ(out_.Text(), "LOGIN:           \"admin\"\n"
                           "PASS:            (not found)\n"
                           "NET8:            (not found)\n"
                           "SCHEMA:          (not found)\n"
                           "CONNECT_TIMEOUT: (default 30)\n"
                           "READ_TIMEOUT:    (default 300)\n"
                           "WRITE_TIMEOUT:   (default 300)\n");

    std::string missing = directory_ + "/absent.ini";
    Stream err;
    // The reason after the path is the system's text for the open error, here ENOENT.
    EXPECT_EQ(ListConfigFile(missing.c_str(), 0, out_.file, err.file), kToolFailure);
    EXPECT_EQ(err.Text(),
              "preluxa-ini: cannot open '" + missing + "': No such file or directory\n");
}

// get prints the one value the generator reads for a key, and says on
// standard error why it prints none, or why the generator would refuse the
// value it prints.
TEST_F(ConfigToolTest, GetPrintsTheValueTheGeneratorReads) {
    // A copy of the path for building the expected messages in the table.
    const std::string path = path_;
    const std::string refusedTimeout = "preluxa-ini: the generator refuses WRITE_TIMEOUT in '" +
                                       path + "': not a whole number of seconds from 1 to 86400\n";
    struct Case {
        const char *name;
        std::string content;
        const char *key;
        bool showPassword;
        int status;
        std::string out;
        std::string err;
    };
    // Statuses are kToolSuccess for a value, kToolNoEntry when the file lacks the key,
    // kToolUsageError for an unknown key or PASS without showPassword, and kToolFailure when the
    // file cannot be read or the generator would refuse the value. A refused value is still
    // printed on standard output.
    const Case kCases[] = {
        {"a login value", kWrittenFile, "LOGIN", false, kToolSuccess, "admin\n", ""},
        {"the host", kWrittenFile, "NET8", true, kToolSuccess, "dbhost\n", ""},
        {"the schema name without the stored blank", kWrittenFile, "SCHEMA", false, kToolSuccess,
         "orvadat\n", ""},
        {"the password when asked for", kWrittenFile, "PASS", true, kToolSuccess, "geheim\n", ""},
        {"the password refused", kWrittenFile, "PASS", false, kToolUsageError, "",
         "preluxa-ini: get PASS prints the password in clear: add --show-password\n"},
        {"a timeout", std::string(kWrittenFile) + ConfigEntry(5, "READ_TIMEOUT", "0600"),
         "READ_TIMEOUT", false, kToolSuccess, "0600\n", ""},
        {"a timeout the file does not set", kWrittenFile, "READ_TIMEOUT", false, kToolNoEntry, "",
         "preluxa-ini: '" + path + "' has no entry READ_TIMEOUT; the generator uses 300 seconds\n"},
        {"a login entry missing", "PRELUXA;DB;\n1;LOGIN;D73ADA60571E0C4E\n", "NET8", false,
         kToolNoEntry, "", "preluxa-ini: '" + path + "' has no entry NET8\n"},
        // An entry numbered 0 answers every lookup: the generator logs in
        // with its value as host, but takes a timeout only from its own key.
        {"an entry answering every lookup", ConfigEntry(0, "LOGIN", "admin") + kWrittenFile, "NET8",
         false, kToolSuccess, "admin\n", ""},
        {"no timeout from another key's entry", ConfigEntry(0, "LOGIN", "admin") + kWrittenFile,
         "CONNECT_TIMEOUT", false, kToolNoEntry, "",
         "preluxa-ini: '" + path +
             "' has no entry CONNECT_TIMEOUT; the generator uses 30 seconds\n"},
        {"a timeout the generator refuses",
         std::string(kWrittenFile) + ConfigEntry(5, "WRITE_TIMEOUT", "0"), "WRITE_TIMEOUT", false,
         kToolFailure, "0\n", refusedTimeout},
        {"a login too long for the generator", ConfigEntry(1, "LOGIN", std::string(51, 'x')),
         "LOGIN", false, kToolFailure, std::string(51, 'x') + "\n",
         "preluxa-ini: the generator refuses LOGIN in '" + path + "': 51 characters, at most 50\n"},
        {"a line the generator cannot read", "PRELUXA;DB;\n1;LOGIN;" + std::string(400, '0') + "\n",
         "LOGIN", false, kToolFailure, "",
         "preluxa-ini: cannot read '" + path + "': the generator cannot read its line 2\n"},
        {"a key the generator does not read", kWrittenFile, "FOO", true, kToolUsageError, "",
         "preluxa-ini: unknown key 'FOO': the generator reads only LOGIN, PASS, NET8, SCHEMA, "
         "CONNECT_TIMEOUT, READ_TIMEOUT, WRITE_TIMEOUT, TLS, TLS_CA, TLS_CERT and TLS_KEY\n"},
        {"a TLS mode", std::string(kWrittenFile) + ConfigEntry(5, "TLS", "verify-ca"), "TLS",
         false, kToolSuccess, "verify-ca\n", ""},
        {"a TLS mode the generator refuses", std::string(kWrittenFile) + ConfigEntry(5, "TLS", "on"),
         "TLS", false, kToolFailure, "on\n",
         "preluxa-ini: the generator refuses TLS in '" + path +
             "': none of off, required, verify-ca, verify-identity\n"},
        // An entry numbered 0 answers every lookup, but is no TLS entry.
        {"only an entry numbered 0", std::string(kWrittenFile) + ConfigEntry(0, "X", "required"),
         "TLS", false, kToolNoEntry, "", "preluxa-ini: '" + path + "' has no entry TLS\n"},
    };
    // Checks output and errors exactly, and that the file keeps its content, since get only reads.
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        WriteContent(c.content);
        Stream out;
        Stream err;
        EXPECT_EQ(GetConfigEntry(path_.c_str(), c.key, c.showPassword ? 1 : 0, out.file, err.file),
                  c.status);
        EXPECT_EQ(out.Text(), c.out);
        EXPECT_EQ(err.Text(), c.err);
        EXPECT_EQ(Content(), c.content);
    }

    // A file that cannot be read is a failure, a missing entry or not.
    for (const std::string &unreadable : {directory_ + "/absent.ini", directory_}) {
        SCOPED_TRACE(unreadable);
        Stream out;
        Stream err;
        EXPECT_EQ(GetConfigEntry(unreadable.c_str(), "LOGIN", 0, out.file, err.file), kToolFailure);
        EXPECT_EQ(out.Text(), "");
        EXPECT_TRUE(err.Text().starts_with("preluxa-ini: cannot read '" + unreadable + "': "))
            << err.Text();
    }
}

// What set stores, get prints: the value as set took it, for every key.
TEST_F(ConfigToolTest, GetPrintsWhatSetStored) {
    WriteContent(kWrittenFile);
    // Values include a blank, a semicolon and a non-ASCII byte in the password, and a schema name
    // in mixed case, which get prints as set was given it.
    const std::pair<const char *, const char *> kValues[] = {
        {"LOGIN", "zeit_ro"},       {"PASS", "geh eim;\xE4"}, {"NET8", "db.example"},
        {"SCHEMA", "Orvadat"},      {"CONNECT_TIMEOUT", "5"}, {"READ_TIMEOUT", "600"},
        {"WRITE_TIMEOUT", "86400"}, {"TLS", "verify-identity"}, {"TLS_CA", "/etc/mysql/ca.pem"},
        {"TLS_CERT", "/etc/zeit/client-cert.pem"}, {"TLS_KEY", "/etc/zeit/client-key.pem"},
    };
    // out_ collects the output of every Run in the test, so each get is checked against all values
    // printed so far. This also shows that set writes nothing to standard output.
    std::string printed; // what the gets print, one value a line
    for (const auto &[key, value] : kValues) {
        SCOPED_TRACE(key);
        ASSERT_EQ(Run({"set", path_.c_str(), key, value}), kToolSuccess) << NewErrors();
        EXPECT_EQ(Run({"get", path_.c_str(), key, "--show-password"}), kToolSuccess) << NewErrors();
        printed += std::string(value) + "\n";
        EXPECT_EQ(out_.Text(), printed);
    }
}

TEST_F(ConfigToolTest, DashValuesComeFromStandardInput) {
    // Both "-" values are read from standard input in argument order, the password first and then
    // the schema. The CR before the LF is dropped, so the result equals a direct write.
    ASSERT_EQ(Run({"write", path_.c_str(), "admin", "-", "dbhost", "-"}, "geheim\r\norvadat\n"),
              kToolSuccess)
        << err_.Text();
    EXPECT_EQ(Content(), kWrittenFile);
}

TEST_F(ConfigToolTest, DashValueFailsOnMissingZeroByteOrLongLine) {
    struct Case {
        std::string input;
        std::string message;
    };
    // The explicit length 15 keeps the zero byte inside the string; a plain literal would end
    // there. 256 characters is one more than the 255 allowed.
    const Case kCases[] = {
        {"", "preluxa-ini: cannot read 'PASSWORD' from standard input: end of input\n"},
        {"geheim\n", "preluxa-ini: cannot read 'SCHEMA' from standard input: end of input\n"},
        {std::string("geh\0im\norvadat\n", 15),
         "preluxa-ini: cannot read 'PASSWORD' from standard input: a zero byte\n"},
        {std::string(256, 'x') + "\norvadat\n",
         "preluxa-ini: cannot read 'PASSWORD' from standard input: longer than 255 characters\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.message);
        // Every failure happens before the file is created, so Content reports "<missing>".
        EXPECT_EQ(Run({"write", path_.c_str(), "admin", "-", "dbhost", "-"}, c.input),
                  kToolFailure);
        EXPECT_EQ(NewErrors(), c.message);
        EXPECT_EQ(Content(), "<missing>");
    }
}

TEST_F(ConfigToolTest, SetChangesOnlyTheEntry) {
    // before and after are whole file contents; key and value are given to SetConfigEntry.
    struct Case {
        const char *name;
        std::string before;
        const char *key;
        const char *value;
        std::string after;
    };
    const std::string kLoginEntry = "PRELUXA;DB;\n1;LOGIN;D73ADA60571E0C4E\n";
    // Only the first entry with the key is rewritten; its line ending and the lines after it are
    // kept. An entry's number text such as " 007x" is kept while the rest of its line is
    // rewritten. A new entry is numbered one above the highest number in the file (7 gives 8), and
    // an empty file starts at 1.
    const Case kCases[] = {
        {"replaces the first entry with the key, keeps CR LF and the rest",
         "x;DB;\r\n1;PASS;F873F3C730E9DF48\r\nPRELUXA;DB;\n2;PASS;0000000000000000\n" + kLoginEntry,
         "PASS", "neu",
         "x;DB;\r\n1;PASS;" + std::string(kNeuHex) + "\r\nPRELUXA;DB;\n2;PASS;0000000000000000\n" +
             kLoginEntry},
        {"keeps a value line's odd number text",
         kLoginEntry + "a;DB;b\n 007x;NET8;0123456789ABCDEF;tail\n", "NET8", "dbhost",
         kLoginEntry + "a;DB;b\n 007x;NET8;" + kDbhostHex + "\n"},
        {"stores the schema name with one blank behind it", kLoginEntry, "SCHEMA", "orvadat",
         kLoginEntry + "PRELUXA;DB;\n2;SCHEMA;" + kSchemaHex + "\n"},
        {"appends after the highest number",
         "PRELUXA;DB;\n7;LOGIN;D73ADA60571E0C4E\nPRELUXA;DB;\n3;PASS;F873F3C730E9DF48\n", "NET8",
         "dbhost",
         "PRELUXA;DB;\n7;LOGIN;D73ADA60571E0C4E\nPRELUXA;DB;\n3;PASS;F873F3C730E9DF48\n"
         "PRELUXA;DB;\n8;NET8;" +
             std::string(kDbhostHex) + "\n"},
        {"ends an unterminated last line before appending", "PRELUXA;DB;\n1;LOGIN;D73ADA60571E0C4E",
         "NET8", "dbhost", kLoginEntry + "PRELUXA;DB;\n2;NET8;" + kDbhostHex + "\n"},
        {"a key in a heading line is not an entry", "PRELUXA;NET8;\n1;LOGIN;D73ADA60571E0C4E\n",
         "NET8", "dbhost",
         "PRELUXA;NET8;\n1;LOGIN;D73ADA60571E0C4E\nPRELUXA;DB;\n2;NET8;" + std::string(kDbhostHex) +
             "\n"},
        {"starts an empty file at number 1", "", "PASS", "neu",
         "PRELUXA;DB;\n1;PASS;" + std::string(kNeuHex) + "\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        WriteContent(c.before);
        ASSERT_EQ(SetConfigEntry(path_.c_str(), c.key, c.value, err_.file), kToolSuccess)
            << err_.Text();
        EXPECT_EQ(Content(), c.after);
        // Exactly one entry in the directory means set leaves no temporary file next to the file
        // it replaces.
        EXPECT_EQ(DirectoryEntries().size(), 1u);
    }
}

TEST_F(ConfigToolTest, SetThroughCommandLineIsReadBackByGenerator) {
    WriteContent(kWrittenFile);
    ASSERT_EQ(Run({"set", path_.c_str(), "PASS", "-"}, "neu\n"), kToolSuccess) << err_.Text();
    EXPECT_EQ(Lookup("PASS"), "neu");
    EXPECT_EQ(Lookup("LOGIN"), "admin");
    EXPECT_EQ(Lookup("SCHEMA"), "orvadat ");
}

TEST_F(ConfigToolTest, SetRefusesAndKeepsFileWhenEntryWouldNotBeRead) {
    struct Case {
        const char *name;
        std::string before;
    };
    // In each case an earlier or malformed line would keep the generator from reading a new NET8
    // entry, so set refuses the change.
    const Case kCases[] = {
        {"earlier heading without a section answers every lookup",
         "PRELUXA\n1;LOGIN;D73ADA60571E0C4E\n"},
        {"earlier entry numbered 0 answers every lookup",
         "PRELUXA;DB;\n0;LOGIN;D73ADA60571E0C4E\n"},
        {"a heading line without its value line", "PRELUXA;DB;\n1;LOGIN;D73ADA60571E0C4E\nX;DB;\n"},
        {"a line longer than the generator reads",
         "PRELUXA;DB;\n1;LOGIN;" + std::string(400, '0') + "\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        WriteContent(c.before);
        EXPECT_EQ(SetConfigEntry(path_.c_str(), "NET8", "dbhost", err_.file), kToolFailure);
        // The file keeps every byte, and no temporary file remains.
        EXPECT_EQ(Content(), c.before);
        EXPECT_EQ(DirectoryEntries().size(), 1u);
    }

    std::string missing = directory_ + "/absent.ini";
    // set does not create a missing file: the directory still holds only the file from the loop
    // above.
    EXPECT_EQ(SetConfigEntry(missing.c_str(), "NET8", "dbhost", err_.file), kToolFailure);
    EXPECT_EQ(DirectoryEntries().size(), 1u);
}

TEST_F(ConfigToolTest, RefusesValuesTheGeneratorWouldReject) {
    // The boundary lengths: 50 characters are taken for LOGIN, PASS and NET8, 51 are not.
    const std::string k50(50, 'x');
    const std::string k51(51, 'x');
    struct Case {
        std::string key;
        std::string value;
        int accepted;
    };
    // SCHEMA takes at most 20 characters and other keys 96. A value must not be empty or hold a
    // line break or CR, but blanks, semicolons and non-ASCII bytes are fine. A key must not be
    // empty, hold ";" or a blank, or exceed 40 characters. Timeouts follow the 1 to 86400 rule.
    const Case kCases[] = {
        {"LOGIN", k50, 1},
        {"LOGIN", k51, 0},
        {"PASS", k50, 1},
        {"PASS", k51, 0},
        {"NET8", k50, 1},
        {"NET8", k51, 0},
        {"SCHEMA", std::string(20, 's'), 1},
        {"SCHEMA", std::string(21, 's'), 0},
        {"OTHER", std::string(96, 'o'), 1},
        {"OTHER", std::string(97, 'o'), 0},
        {"PASS", "", 0},
        {"PASS", "geh\neim", 0},
        {"PASS", "geheim\r", 0},
        {"PASS", "geh eim;\xE4", 1},
        {"", "value", 0},
        {"A;B", "value", 0},
        {"A B", "value", 0},
        {std::string(41, 'K'), "value", 0},
        {"CONNECT_TIMEOUT", "86400", 1},
        {"CONNECT_TIMEOUT", "86401", 0},
        {"WRITE_TIMEOUT", "1", 1},
        {"WRITE_TIMEOUT", "0", 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << c.value);
        // CheckConfigEntry returns 1 or 0 and checks only the form of key and value, so OTHER
        // passes here although set refuses it as a key.
        EXPECT_EQ(CheckConfigEntry(c.key.c_str(), c.value.c_str(), err_.file), c.accepted);
    }

    // A LOGIN or SCHEMA value that is too long makes the whole write fail before any file is
    // created.
    EXPECT_EQ(WriteConfigFile(path_.c_str(), k51.c_str(), "geheim", "dbhost", "orvadat", err_.file),
              kToolFailure);
    EXPECT_EQ(WriteConfigFile(path_.c_str(), "admin", "geheim", "dbhost",
                              std::string(21, 's').c_str(), err_.file),
              kToolFailure);
    EXPECT_EQ(Content(), "<missing>");
}

TEST_F(ConfigToolTest, EncryptPrintsCiphertext) {
    // encrypt prints the encrypted form in hexadecimal followed by a newline, with no file
    // involved.
    EXPECT_EQ(Run({"encrypt", "hallo"}), kToolSuccess);
    EXPECT_EQ(out_.Text(), "C71D94FF6A8D971D\n");
}

// What each command line gives: exit status, the start of standard output
// and of standard error. Help and version go to standard output; a wrong
// command line is named on standard error, followed by the usage.
TEST_F(ConfigToolTest, CommandLineOptions) {
    // Every case then checks that this content is unchanged, since no command line here may change
    // the file.
    WriteContent(kWrittenFile);
    const std::string file = path_;
    // Help prints only the first usage line. Errors end with the whole block below.
    const std::string usage = "usage: preluxa-ini write FILE LOGIN PASSWORD HOST SCHEMA\n";
    const std::string usageBlock = usage + "       preluxa-ini set FILE KEY VALUE\n"
                                           "       preluxa-ini list FILE [--show-password]\n"
                                           "       preluxa-ini get FILE KEY [--show-password]\n"
                                           "       preluxa-ini encrypt VALUE\n"
                                           "       preluxa-ini --help | --version\n";
    const std::string version = std::string("preluxa-ini ") + PRELUXA_VERSION + "\n";
    const std::string passShown = "LOGIN:           \"admin\"\nPASS:            \"geheim\"\n";
    const std::string passHidden = "LOGIN:           \"admin\"\nPASS:            ***\n";
    struct Case {
        std::vector<const char *> args;
        int status;
        std::string out;
        std::string err;
    };
    // Long options may be abbreviated ("--vers", "--show") and may come before the command. "--"
    // ends options wherever it stands. An unknown option, an option given a value, or an option
    // for the wrong command is a usage error.
    const Case kCases[] = {
        {{"--help"}, kToolSuccess, usage, ""},
        {{"-h"}, kToolSuccess, usage, ""},
        {{"help"}, kToolSuccess, usage, ""},
        {{"--version"}, kToolSuccess, version, ""},
        {{"-V"}, kToolSuccess, version, ""},
        {{"--vers"}, kToolSuccess, version, ""},
        {{"list", file.c_str(), "--show-password"}, kToolSuccess, passShown, ""},
        {{"--show-password", "list", file.c_str()}, kToolSuccess, passShown, ""},
        {{"list", file.c_str(), "--show"}, kToolSuccess, passShown, ""},
        {{"list", file.c_str()}, kToolSuccess, passHidden, ""},
        {{"encrypt", "--", "-x"}, kToolSuccess, "086CFED23BA52BB2\n", ""},
        {{"--", "encrypt", "-x"}, kToolSuccess, "086CFED23BA52BB2\n", ""},
        {{"--bogus"}, kToolUsageError, "", "preluxa-ini: unknown option '--bogus'\n" + usage},
        {{"list", file.c_str(), "--shout"},
         kToolUsageError,
         "",
         "preluxa-ini: unknown option '--shout'\n" + usage},
        {{"encrypt", "-x"}, kToolUsageError, "", "preluxa-ini: unknown option '-x'\n" + usage},
        {{"--help=yes"}, kToolUsageError, "", "preluxa-ini: option '--help' takes no value\n"},
        {{"list", file.c_str(), "--show-password=1"},
         kToolUsageError,
         "",
         "preluxa-ini: option '--show-password' takes no value\n"},
        {{"write", file.c_str(), "--show-password", "a", "b", "c", "d"},
         kToolUsageError,
         "",
         "preluxa-ini: option '--show-password' goes only with list and get\n"},
        {{"get", file.c_str(), "LOGIN"}, kToolSuccess, "admin\n", ""},
        {{"get", "--show-password", file.c_str(), "PASS"}, kToolSuccess, "geheim\n", ""},
        {{"get", file.c_str()},
         kToolUsageError,
         "",
         "preluxa-ini: wrong number of arguments for 'get'\n"},
        {{"get", file.c_str(), "LOGIN", "PASS"},
         kToolUsageError,
         "",
         "preluxa-ini: wrong number of arguments for 'get'\n"},
        {{}, kToolUsageError, "", "preluxa-ini: no command given\n" + usage},
        {{"frobnicate"}, kToolUsageError, "", "preluxa-ini: unknown command 'frobnicate'\n"},
        {{"write", "f", "a", "b", "c"},
         kToolUsageError,
         "",
         "preluxa-ini: wrong number of arguments for 'write'\n"},
        {{"set", "f", "KEY"},
         kToolUsageError,
         "",
         "preluxa-ini: wrong number of arguments for 'set'\n"},
        {{"list"}, kToolUsageError, "", "preluxa-ini: wrong number of arguments for 'list'\n"},
        {{"list", "f", "g"},
         kToolUsageError,
         "",
         "preluxa-ini: wrong number of arguments for 'list'\n"},
        {{"encrypt"},
         kToolUsageError,
         "",
         "preluxa-ini: wrong number of arguments for 'encrypt'\n"},
        {{"encrypt", "a", "b"},
         kToolUsageError,
         "",
         "preluxa-ini: wrong number of arguments for 'encrypt'\n"},
    };
    for (const Case &c : kCases) {
        std::string shown;
        for (const char *arg : c.args) {
            shown += std::string(" ") + arg;
        }
        SCOPED_TRACE("preluxa-ini" + shown);
        Stream out;
        Stream err;
        std::vector<const char *> args = c.args;
        args.insert(args.begin(), "preluxa-ini");
        Stream in;
        EXPECT_EQ(
            RunConfigTool(static_cast<int>(args.size()), args.data(), in.file, out.file, err.file),
            c.status);
        // Only the start of the output is compared. An empty expectation requires the whole stream
        // to be empty.
        EXPECT_EQ(out.Text().substr(0, c.out.size()), c.out);
        if (c.out.empty()) {
            EXPECT_EQ(out.Text(), "");
        }
        EXPECT_EQ(err.Text().substr(0, c.err.size()), c.err);
        // Every usage error must end with the full usage block; every other case must write
        // nothing to standard error.
        if (c.status == kToolUsageError) {
            EXPECT_TRUE(err.Text().ends_with(usageBlock)) << err.Text();
        } else {
            EXPECT_EQ(err.Text(), "");
        }
        EXPECT_EQ(Content(), kWrittenFile);
    }
}

// The program itself: help and version on standard output with status 0, an
// unknown option refused on standard error with status 2.
TEST(ConfigToolProgram, HelpVersionAndUnknownOption) {
    // Runs the built program, so exit codes and the separate output streams are checked as a shell
    // sees them.
    ScratchDir dir;
    ProgramResult help = RunProgram(PRELUXA_INI_BINARY, {"--help"}, dir.path());
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("usage: preluxa-ini write FILE")) << help.out;
    // The help text also has to carry two notes about the file, and the test looks for both
    // passages.
    EXPECT_NE(help.out.find("obfuscated, not encrypted"), std::string::npos);
    EXPECT_NE(help.out.find("The user that runs preluxa must be\nable to read it"),
              std::string::npos);
    EXPECT_EQ(help.err, "");

    ProgramResult version = RunProgram(PRELUXA_INI_BINARY, {"--version"}, dir.path());
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, std::string("preluxa-ini ") + PRELUXA_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    ProgramResult unknown = RunProgram(PRELUXA_INI_BINARY, {"--bogus", "list", "f"}, dir.path());
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(unknown.err.starts_with("preluxa-ini: unknown option '--bogus'\nusage: "))
        << unknown.err;
}

// The exit statuses of get as a script sees them.
TEST(ConfigToolProgram, GetExitStatuses) {
    // Exit status 0 means a value was printed, 2 a usage error (PASS without --show-password, or
    // an unknown key), 3 an entry the file lacks, and 1 a file that cannot be read.
    ScratchDir dir;
    const std::string file = dir / "querandol.ini";
    WriteBytes(file, kWrittenFile);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case kCases[] = {
        {{"get", file, "SCHEMA"}, 0, "orvadat\n"},
        {{"get", file, "PASS"}, 2, ""},
        {{"get", file, "TIMEOUT"}, 2, ""},
        {{"get", file, "WRITE_TIMEOUT"}, 3, ""},
        {{"get", dir / "absent.ini", "LOGIN"}, 1, ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        ProgramResult result = RunProgram(PRELUXA_INI_BINARY, c.args, dir.path());
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.out, c.out);
        // Something is written to standard error exactly when the status is not 0.
        EXPECT_EQ(result.err.empty(), c.status == 0) << result.err;
    }
}

} // namespace
