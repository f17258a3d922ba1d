// A second throwaway server for the TLS tests, started with
// scripts/db-server start DIR --tls once per test program, at first use, and
// stopped when the program ends: its socket, its TCP port on 127.0.0.1 (where
// the programs reach it as a remote database) and the certificates made for
// it. It holds the demo installation.
#pragma once

#include <string>
#include <vector>

struct TlsServer {
    std::string dir;    // the server's directory
    std::string socket; // its unix socket
    std::string port;   // its TCP port on 127.0.0.1
    std::string certs;  // ca.pem, other-ca.pem, server-cert.pem (the one served),
                        // localhost-cert.pem (its first), elsewhere-cert.pem,
                        // client-cert.pem, client-key.pem (scripts/db-server)

    // A file of the certificate directory.
    std::string Cert(const std::string &name) const {
        return certs + "/" + name;
    }
    // The environment entries that point a program's client library at this
    // server: its socket for localhost, its port for 127.0.0.1.
    std::vector<std::string> Environment() const {
        return {"MYSQL_UNIX_PORT=" + socket, "MYSQL_TCP_PORT=" + port, "LC_ALL=C"};
    }
};

// The program's TLS server; starts it at the first call. Failures throw.
const TlsServer &SharedTlsServer();

// Runs ';'-separated statements on it as the admin login, through its socket.
void ExecTlsServerSql(const std::string &sql);

// The certificate served on 127.0.0.1 and localhost: `certFile` of the
// certificate directory (its key is the server's key), taken up at once.
void ServeCertificate(const std::string &certFile);
