// preluxa-explain connects with the generator's TLS entries, to the TLS
// test server on 127.0.0.1 as to a remote database.
#include "tools/explain/explain_fixture.h"

#include "support/tls_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Four runs on one installation, each after rewriting its configuration: a plain run gives the
// trail the TLS runs must match, then come a verified connection, a refused one and a rejected
// setting.
TEST(ExplainTlsTest, UsesTheGeneratorsTlsEntries) {
    const TlsServer &server = SharedTlsServer();
    Installation installation;
    const std::string login = LoginText(kReadOnlyUser, kReadOnlyPassword, "127.0.0.1", "orvadat.");
    // The same trail as over the server's socket without TLS.
    installation.WriteConfigText(TestLoginText());
    ProgramResult plain =
        RunExplainProgram(installation, {"EINGANG-01", "10001"}, server.Environment());
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;

    // verify-identity with the server's own CA must connect and print the same trail, byte for
    // byte, as the plain run.
    installation.WriteConfigText(login + ConfigEntry(5, "TLS", "verify-identity") +
                                 ConfigEntry(6, "TLS_CA", server.Cert("ca.pem")));
    ProgramResult verified =
        RunExplainProgram(installation, {"EINGANG-01", "10001"}, server.Environment());
    EXPECT_EQ(verified.exitStatus, 0) << verified.err;
    EXPECT_EQ(verified.out, plain.out);

    // With a CA other than the server's, verify-ca refuses the connection: exit 4, nothing on
    // standard output, and an error naming user, host and schema.
    installation.WriteConfigText(login + ConfigEntry(5, "TLS", "verify-ca") +
                                 ConfigEntry(6, "TLS_CA", server.Cert("other-ca.pem")));
    ProgramResult refused =
        RunExplainProgram(installation, {"EINGANG-01", "10001"}, server.Environment());
    EXPECT_EQ(refused.exitStatus, 4);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("preluxa-explain: cannot connect as 'preluxa_ro' to '127.0.0.1' "
                               "schema 'ORVADAT': TLS/SSL error"),
              std::string::npos)
        << refused.err;

    // An unknown TLS value fails with exit 4 and a message that lists the four accepted values.
    installation.WriteConfigText(login + ConfigEntry(5, "TLS", "verify"));
    ProgramResult invalid =
        RunExplainProgram(installation, {"EINGANG-01", "10001"}, server.Environment());
    EXPECT_EQ(invalid.exitStatus, 4);
    EXPECT_EQ(invalid.err, "preluxa-explain: configuration value TLS 'verify' is none of off, "
                           "required, verify-ca, verify-identity\n");
}

} // namespace
