// The generator's TLS entries against real servers: the TLS test server,
// reached on 127.0.0.1 as a remote database, and the plain test server,
// which offers no TLS.
#include "support/installation.h"
#include "support/test_db.h"
#include "support/tls_server.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The refusal text as the program prints it, in Windows-1252 bytes rather than UTF-8, with one %s
// where RefusedLine puts the TLS mode.
constexpr char kRefusedLine[] = "Keine verschl\xFC"
                                "sselte Verbindung zur Datenbank m\xF6"
                                "glich (TLS=%s)!\n";

// Replaces the first "%s" with the mode, so "verify-ca" yields a line that ends in
// "(TLS=verify-ca)!\n"; the template holds exactly one %s, so find never returns npos here.
std::string RefusedLine(const std::string &mode) {
    std::string line = kRefusedLine;
    line.replace(line.find("%s"), 2, mode);
    return line;
}

// The login for `user` on `host`, then the entries numbered from 5.
std::string ConfigWith(const std::string &user, const std::string &password,
                       const std::string &host, const Entries &entries) {
    std::string text = LoginText(user, password, host, "orvadat.");
    int number = 5;
    for (const auto &[key, value] : entries) {
        // Each pair takes the next number, so {{"TLS", "verify-ca"}, {"TLS_CA", path}} becomes
        // entry 5 for TLS and entry 6 for TLS_CA, in the order given.
        text += ConfigEntry(number++, key, value);
    }
    return text;
}

// gtest builds a new fixture for each test, so every test gets its own Installation, while the TLS
// server from SharedTlsServer is shared by all of them.
class TlsTest : public ::testing::Test {
  protected:
    // Runs the generator for the demo's gate with the configuration, on the
    // TLS server unless `environment` says otherwise; no file is left from
    // a run before.
    ProgramResult RunGate(const std::string &config,
                          const std::vector<std::string> &environment) {
        // The return value is ignored: on the first run the file does not exist yet and remove
        // simply fails, which is fine.
        std::remove((installation_ / "out.31P").c_str());
        installation_.WriteConfigText(config);
        // The environment goes straight to the program's run; an empty one, as the plain-server
        // and pre-connect tests pass, leaves out the TLS server's settings.
        return installation_.Run({"MGDNL31P", "EINGANG-01", installation_ / "out.31P", "1"},
                                 environment);
    }
    ProgramResult RunWith(const std::string &host, const Entries &entries,
                          const std::string &user = kReadOnlyUser,
                          const std::string &password = kReadOnlyPassword) {
        // Always runs against the shared TLS server; tests that need the plain server or no server
        // call RunGate directly.
        return RunGate(ConfigWith(user, password, host, entries), SharedTlsServer().Environment());
    }

    // The generator's run refused: exit status 255, the connection error and
    // the refusal in Windows-1252, no file.
    void ExpectRefused(const ProgramResult &result, const std::string &mode) {
        // EXPECT rather than ASSERT, so all four checks report even when the exit status is
        // already wrong.
        EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
        EXPECT_NE(result.out.find("DB-Connect-Error: 2026!"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(RefusedLine(mode)), std::string::npos) << result.out;
        // RunGate removed the file before the run, so its absence shows this run wrote nothing.
        EXPECT_FALSE(FileExists(installation_ / "out.31P"));
    }

    void ExpectBuilt(const ProgramResult &result) {
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        // The connected line proves that the login succeeded, not just that the program exited
        // with 0.
        EXPECT_NE(result.out.find("Mit Datenbank verbunden! Schema: ORVADAT\n"),
                  std::string::npos)
            << result.out;
        EXPECT_TRUE(FileExists(installation_ / "out.31P"));
    }

    Installation installation_;
};

TEST_F(TlsTest, EveryModeConnectsToTheTlsServerWhenItsChecksHold) {
    const TlsServer &server = SharedTlsServer();
    const std::string login = LoginText(kReadOnlyUser, kReadOnlyPassword, "127.0.0.1", "orvadat.");
    struct Case {
        const char *name;
        std::string config;
    } cases[] = {
        {"no TLS entry, as before", login},
        {"off", ConfigWith(kReadOnlyUser, kReadOnlyPassword, "127.0.0.1", {{"TLS", "off"}})},
        {"required, no CA",
         ConfigWith(kReadOnlyUser, kReadOnlyPassword, "127.0.0.1", {{"TLS", "required"}})},
        {"verify-ca", ConfigWith(kReadOnlyUser, kReadOnlyPassword, "127.0.0.1",
                                 {{"TLS", "verify-ca"}, {"TLS_CA", server.Cert("ca.pem")}})},
        {"verify-identity on the certificate's address",
         ConfigWith(kReadOnlyUser, kReadOnlyPassword, "127.0.0.1",
                    {{"TLS", "verify-identity"}, {"TLS_CA", server.Cert("ca.pem")}})},
        {"verify-identity on the socket, the certificate's name",
         ConfigWith(kReadOnlyUser, kReadOnlyPassword, "localhost",
                    {{"TLS", "verify-identity"}, {"TLS_CA", server.Cert("ca.pem")}})},
        // Only an entry of the key itself counts: one numbered 0 answers
        // every lookup, but is no TLS entry.
        {"an entry numbered 0 of another key", login + ConfigEntry(0, "KOMMENTAR", "verify-ca")},
    };
    // Cases run one after another on one installation; each RunGate rewrites the config and
    // removes the old output, so each ExpectBuilt judges only its own case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBuilt(RunGate(c.config, server.Environment()));
    }
}

TEST_F(TlsTest, ServerCertificateNotFromTheCaIsRefused) {
    const TlsServer &server = SharedTlsServer();
    for (const char *mode : {"verify-ca", "verify-identity"}) {
        SCOPED_TRACE(mode);
        ProgramResult result =
            RunWith("127.0.0.1", {{"TLS", mode}, {"TLS_CA", server.Cert("other-ca.pem")}});
        ExpectRefused(result, mode);
        // Beyond the console line, the client's reason must reach stderr under this prefix.
        EXPECT_NE(result.err.find("preluxa: database: "), std::string::npos) << result.err;
    }
}

TEST_F(TlsTest, VerifyIdentityRefusesACertificateForAnotherName) {
    const TlsServer &server = SharedTlsServer();
    // The same CA, the same key, but made out to elsewhere.invalid.
    ServeCertificate("elsewhere-cert.pem");
    ProgramResult chainOnly =
        RunWith("127.0.0.1", {{"TLS", "verify-ca"}, {"TLS_CA", server.Cert("ca.pem")}});
    // verify-ca still builds with the new certificate, which shows that the refusals below come
    // from the name check alone.
    ExpectBuilt(chainOnly);
    for (const char *host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        ProgramResult result =
            RunWith(host, {{"TLS", "verify-identity"}, {"TLS_CA", server.Cert("ca.pem")}});
        ExpectRefused(result, "verify-identity");
    }
    ServeCertificate("localhost-cert.pem");
}

TEST_F(TlsTest, ServerWithoutTlsIsRefusedNeverUsedInClearText) {
    const TlsServer &server = SharedTlsServer();
    // The plain test server offers no TLS; the client library would go on in
    // clear text for the first two.
    for (const Entries &entries :
         {Entries{{"TLS", "required"}}, Entries{{"TLS", "verify-ca"}, {"TLS_CA", server.Cert("ca.pem")}},
          Entries{{"TLS", "verify-identity"}, {"TLS_CA", server.Cert("ca.pem")}}}) {
        SCOPED_TRACE(entries[0].second);
        ProgramResult result =
            RunGate(ConfigWith(kReadOnlyUser, kReadOnlyPassword, "localhost", entries), {});
        // All three entry lists start with the TLS entry, so entries[0].second is the mode that
        // the refusal line must name.
        ExpectRefused(result, entries[0].second);
    }
}

TEST_F(TlsTest, LoginsThatRequireTlsOrACertificate) {
    const TlsServer &server = SharedTlsServer();
    ExecTlsServerSql("DROP USER IF EXISTS 'preluxa_ssl'@'127.0.0.1', 'preluxa_x509'@'127.0.0.1';"
                     "CREATE USER 'preluxa_ssl'@'127.0.0.1' IDENTIFIED BY 'geheim' REQUIRE SSL;"
                     "GRANT SELECT ON Orvadat.* TO 'preluxa_ssl'@'127.0.0.1';"
                     "CREATE USER 'preluxa_x509'@'127.0.0.1' IDENTIFIED BY 'geheim' REQUIRE X509;"
                     "GRANT SELECT ON Orvadat.* TO 'preluxa_x509'@'127.0.0.1';");
    // verify-ca together with a client certificate and its key, which the X509 user needs;
    // TLS=required alone, as in the last case, is not enough.
    const Entries client = {{"TLS", "verify-ca"},
                            {"TLS_CA", server.Cert("ca.pem")},
                            {"TLS_CERT", server.Cert("client-cert.pem")},
                            {"TLS_KEY", server.Cert("client-key.pem")}};
    struct Case {
        const char *name;
        const char *user;
        Entries entries;
        bool builds;
    } cases[] = {
        {"REQUIRE SSL with TLS", "preluxa_ssl", {{"TLS", "required"}}, true},
        {"REQUIRE SSL without TLS entry", "preluxa_ssl", {}, false},
        {"REQUIRE SSL with TLS off", "preluxa_ssl", {{"TLS", "off"}}, false},
        {"REQUIRE X509 with a client certificate", "preluxa_x509", client, true},
        {"REQUIRE X509 without one", "preluxa_x509", {{"TLS", "required"}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // "geheim" is the password the users were created with, so the TLS entries alone decide
        // each case.
        ProgramResult result = RunWith("127.0.0.1", c.entries, c.user, "geheim");
        if (c.builds) {
            ExpectBuilt(result);
        } else {
            // The server refuses the login (access denied).
            EXPECT_EQ(result.exitStatus, 255) << result.out;
            EXPECT_NE(result.out.find("DB-Connect-Error: 1045!"), std::string::npos) << result.out;
            EXPECT_FALSE(FileExists(installation_ / "out.31P"));
        }
    }
    // Removes the two users so that later tests on the shared server do not see them.
    ExecTlsServerSql("DROP USER 'preluxa_ssl'@'127.0.0.1', 'preluxa_x509'@'127.0.0.1'");
}

TEST_F(TlsTest, EntriesTheGeneratorCannotUseAreRefusedBeforeConnecting) {
    ScratchDir dir;
    // A readable regular file whose content is no certificate: the cases that name it must fail on
    // the configuration alone, before anything reads it as one.
    WriteBytes(dir / "ca.pem", "not read\n");
    // A directory at a TLS path gives the "not a regular file" refusal.
    MakeDirs(dir / "certs");
    // HOST: a host that does not answer, so a connection attempt would show.
    struct Case {
        const char *name;
        Entries entries;
        std::string line;
    } cases[] = {
        {"unknown mode", {{"TLS", "yes"}},
         "Konfigurationswert TLS ungueltig: yes (off, required, verify-ca oder verify-identity)!\n"},
        {"mode in capitals", {{"TLS", "REQUIRED"}},
         "Konfigurationswert TLS ungueltig: REQUIRED (off, required, verify-ca oder "
         "verify-identity)!\n"},
        {"CA file missing", {{"TLS", "verify-ca"}, {"TLS_CA", dir / "missing.pem"}},
         "TLS-Datei " + (dir / "missing.pem") + " (TLS_CA) nicht lesbar: No such file or "
         "directory!\n"},
        {"CA file a directory", {{"TLS", "required"}, {"TLS_CA", dir / "certs"}},
         "TLS-Datei " + (dir / "certs") + " (TLS_CA) nicht lesbar: not a regular file!\n"},
        {"verify-ca without CA", {{"TLS", "verify-ca"}},
         "Konfigurationswert TLS_CA fehlt: TLS=verify-ca pr\xFC"
         "ft das Zertifikat des Servers damit!\n"},
        {"CA without TLS", {{"TLS_CA", dir / "ca.pem"}},
         "Konfigurationswert TLS_CA ohne TLS=required, verify-ca oder verify-identity!\n"},
        {"CA with TLS off", {{"TLS", "off"}, {"TLS_CA", dir / "ca.pem"}},
         "Konfigurationswert TLS_CA ohne TLS=required, verify-ca oder verify-identity!\n"},
        {"certificate without key", {{"TLS", "required"}, {"TLS_CERT", dir / "ca.pem"}},
         "Konfigurationswert TLS_CERT ohne TLS_KEY: Zertifikat und Schl\xFC"
         "ssel nur zusammen!\n"},
        {"key without certificate", {{"TLS", "required"}, {"TLS_KEY", dir / "ca.pem"}},
         "Konfigurationswert TLS_KEY ohne TLS_CERT: Zertifikat und Schl\xFC"
         "ssel nur zusammen!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult result =
            RunGate(ConfigWith(kReadOnlyUser, kReadOnlyPassword, "192.0.2.1", c.entries), {});
        EXPECT_EQ(result.exitStatus, 255);
        // Comparing the whole output, not searching it, requires that the refusal is the only
        // line: no connected line and no connection error came before it.
        EXPECT_EQ(result.out, c.line);
        EXPECT_FALSE(FileExists(installation_ / "out.31P"));
    }
}

} // namespace
