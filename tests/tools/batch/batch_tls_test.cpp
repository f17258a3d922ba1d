// preluxa-batch with the generator's TLS entries, against the TLS test
// server on 127.0.0.1 as a remote database: the installation run connects as
// preluxa does, and --check says how the connection is encrypted.
#include "tools/batch/batch_fixture.h"

#include "support/tls_server.h"

namespace {

constexpr char kJobs[] = "MGDNL31P EINGANG-01 eingang.31P 1\n"
                         "IDSTAMM  KANTINE-02 kantine.ids 1\n";

class BatchTlsTest : public BatchFixture {
  protected:
    void WriteConfig(const std::string &host, const std::string &entries) {
        installation_.WriteConfigText(
            LoginText(kReadOnlyUser, kReadOnlyPassword, host, "orvadat.") + entries);
    }
    std::string VerifyEntries(const std::string &mode, const std::string &ca) {
        return ConfigEntry(5, "TLS", mode) + ConfigEntry(6, "TLS_CA", SharedTlsServer().Cert(ca));
    }
    ProgramResult Check() {
        return Batch(kJobs, {"--check"}, SharedTlsServer().Environment());
    }
};

// The installation run must build, over a TLS connection verified against the server's name, the
// same bytes that preluxa itself writes for each job.
TEST_F(BatchTlsTest, InstallationRunBuildsOverTlsWhatPreluxaBuilds) {
    const TlsServer &server = SharedTlsServer();
    WriteConfig("127.0.0.1", VerifyEntries("verify-identity", "ca.pem"));
    // The -q run writes every job's file before the loop compares them; a non-zero status stops
    // the test before any comparison.
    ProgramResult run = Batch(kJobs, {"-q"}, server.Environment());
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    // These triples mirror the two lines of kJobs, so each file the batch built has a per-job
    // counterpart to compare against.
    for (const auto &[function, terminal, file] :
         {std::tuple<std::string, std::string, std::string>{"MGDNL31P", "EINGANG-01",
                                                            "eingang.31P"},
          {"IDSTAMM", "KANTINE-02", "kantine.ids"}}) {
        SCOPED_TRACE(file);
        // Each iteration writes into the same "own" file, so the comparison must happen inside the
        // iteration, before the next job overwrites it.
        ProgramResult own = installation_.Run({function, terminal, Work("own"), "1"},
                                              server.Environment());
        ASSERT_EQ(own.exitStatus, 0) << own.out;
        EXPECT_EQ(ReadBytes(Work(file)), ReadBytes(Work("own")));
        // Without this check, two empty files would also compare equal.
        EXPECT_FALSE(ReadBytes(Work(file)).empty());
    }
}

TEST_F(BatchTlsTest, InstallationRunRefusedByTheCaBuildsNothing) {
    // "other-ca.pem" does not sign the server's certificate, so verify-ca refuses the connection
    // before any job can run.
    WriteConfig("127.0.0.1", VerifyEntries("verify-ca", "other-ca.pem"));
    ProgramResult run = Batch(kJobs, {}, SharedTlsServer().Environment());
    EXPECT_NE(run.exitStatus, 0);
    // The generator's lines of the failed connection, once, before any job.
    EXPECT_NE(run.err.find("preluxa-batch: preluxa: DB-Connect-Error: 2026!Name:preluxa_ro "
                           "Pwd:*** Net:127.0.0.1 Schema:ORVADAT\n"
                           "preluxa-batch: preluxa: Keine verschl\xFC"
                           "sselte Verbindung zur Datenbank m\xF6"
                           "glich (TLS=verify-ca)!\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("preluxa-batch: no job was run\n"), std::string::npos) << run.err;
    // A refused connection must leave neither job's output file behind.
    EXPECT_FALSE(FileExists(Work("eingang.31P")));
    EXPECT_FALSE(FileExists(Work("kantine.ids")));
}

TEST_F(BatchTlsTest, CheckSaysHowTheConnectionIsEncrypted) {
    // Every line --check prints carries this prefix, and the expected outputs below are built from
    // it.
    const std::string prefix = "preluxa-batch: check: ";
    const std::string summary = "2 jobs, 2 terminals, login 'preluxa_ro' on '127.0.0.1' schema "
                                "'ORVADAT': all well\n";
    struct Case {
        const char *name;
        std::string host;
        std::string entries;
        std::string firstLine; // a regular expression; empty: the summary alone
    } cases[] = {
        {"no TLS entry on the loopback address", "127.0.0.1", "", ""},
        {"required", "127.0.0.1", ConfigEntry(5, "TLS", "required"),
         "connection encrypted: TLSv1\\.[23], cipher [A-Z0-9_-]+ \\(TLS=required\\)"},
        {"verify-identity", "127.0.0.1", VerifyEntries("verify-identity", "ca.pem"),
         "connection encrypted: TLSv1\\.[23], cipher [A-Z0-9_-]+ \\(TLS=verify-identity\\)"},
        {"off", "127.0.0.1", ConfigEntry(5, "TLS", "off"), "connection not encrypted \\(TLS=off\\)"},
        // 127.1 is the loopback address too, but not as the check knows it.
        {"no TLS entry on another host", "127.1", "",
         "warning: the connection to '127\\.1' is not encrypted: logins, badge numbers and PINs "
         "cross the network in clear text \\(TLS=unset; see preluxa\\(5\\) for TLS\\)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.host, c.entries);
        ProgramResult check = Check();
        EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
        std::string expectedSummary = summary;
        expectedSummary.replace(expectedSummary.find("127.0.0.1"), 9, c.host);
        // With no first line expected, the output must be exactly the prefixed summary.
        if (c.firstLine.empty()) {
            EXPECT_EQ(check.out, prefix + expectedSummary);
            continue;
        }
        // The summary is matched literally by escaping its dots and parentheses with "\\$&".
        // Because regex_match must cover the whole output, any extra line makes the case fail.
        EXPECT_TRUE(std::regex_match(check.out, std::regex(prefix + c.firstLine + "\n" +
                                                           std::regex_replace(
                                                               prefix + expectedSummary,
                                                               std::regex("[.()]"), "\\$&"))))
            << check.out;
    }
}

// Each case is a configuration fault that --check must report as a problem rather than a warning.
TEST_F(BatchTlsTest, CheckReportsTlsProblems) {
    const TlsServer &server = SharedTlsServer();
    struct Case {
        const char *name;
        std::string entries;
        std::string line;
    } cases[] = {
        {"unknown mode", ConfigEntry(5, "TLS", "on"),
         "configuration value TLS 'on' is none of off, required, verify-ca, verify-identity"},
        {"CA file missing", ConfigEntry(5, "TLS", "verify-ca") +
                                ConfigEntry(6, "TLS_CA", server.Cert("missing.pem")),
         "cannot read the file '" + server.Cert("missing.pem") +
             "' of configuration value TLS_CA: No such file or directory"},
        {"wrong CA", VerifyEntries("verify-ca", "other-ca.pem"),
         "connection failed: TLS/SSL error: self-signed certificate in certificate chain (2026) "
         "with TLS=verify-ca"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the loopback host, so only the TLS entries differ from one case to the
        // next.
        WriteConfig("127.0.0.1", c.entries);
        ProgramResult check = Check();
        // Exit status 1, with exactly one problem line followed by the tally, shows that each
        // fault is counted once and raises no warnings.
        EXPECT_EQ(check.exitStatus, 1);
        EXPECT_EQ(check.out, "preluxa-batch: check: " + c.line +
                                 "\npreluxa-batch: check: 1 problem, 0 warnings: fix the "
                                 "problems before the night's run\n");
    }
}

} // namespace
