/*
 * Starts a second server once per process through scripts/db-server with --tls, records its
 * socket, TCP port and certificate directory, and loads the schema and demo data through an admin
 * connection on its socket. The file-scope unique_ptr owns the scratch directory, the server
 * record and that connection; destroying it at program end closes the connection and stops the
 * server. Each entry point calls SharedTlsServer first, so whichever is used first starts the
 * server.
 */
#include "support/tls_server.h"

#include "support/process.h"
#include "support/test_db.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// Stops the server when the program ends.
struct RunningServer {
    ScratchDir scratch;
    TlsServer server;
    MYSQL *admin = nullptr;
    // Runs during static destruction, closing the admin connection before the server it points to
    // is stopped.
    ~RunningServer() {
        if (admin != nullptr) {
            mysql_close(admin);
        }
        RunProgram(std::string(PRELUXA_SOURCE_DIR) + "/scripts/db-server",
                   {"stop", server.dir}, "/");
    }
};

std::unique_ptr<RunningServer> Running;

std::string TrimmedLine(const std::string &text) {
    return text.substr(0, text.find('\n'));
}

} // namespace

const TlsServer &SharedTlsServer() {
    if (Running) {
        return Running->server;
    }
    auto running = std::make_unique<RunningServer>();
    TlsServer &server = running->server;
    server.dir = running->scratch / "server";
    ProgramResult start = RunProgram(std::string(PRELUXA_SOURCE_DIR) + "/scripts/db-server",
                                     {"start", server.dir, "--tls"}, "/");
    if (start.exitStatus != 0) {
        throw std::runtime_error("scripts/db-server start --tls failed: " + start.err);
    }
    // The script prints the socket path as the first line of its output.
    server.socket = TrimmedLine(start.out);
    server.port = TrimmedLine(ReadBytes(server.dir + "/mysqld.port"));
    server.certs = server.dir + "/tls";
    // The certificate the server starts with is kept as localhost-cert.pem, so ServeCertificate
    // can switch back to it later.
    WriteBytes(server.Cert("localhost-cert.pem"), ReadBytes(server.Cert("server-cert.pem")));
    running->admin = ConnectAdmin(server.socket.c_str());
    // Running is set before the schema is loaded, because ExecTlsServerSql calls SharedTlsServer,
    // which would otherwise start another server.
    Running = std::move(running);
    ExecTlsServerSql(ReadSourceFile("db/schema.sql") + ReadSourceFile("db/demo.sql"));
    return server;
}

void ExecTlsServerSql(const std::string &sql) {
    SharedTlsServer();
    ExecSqlOn(Running->admin, sql);
}

void ServeCertificate(const std::string &certFile) {
    const TlsServer &server = SharedTlsServer();
    WriteBytes(server.Cert("server-cert.pem"), ReadBytes(server.Cert(certFile)));
    // FLUSH SSL makes the server take up the rewritten certificate file without a restart.
    ExecTlsServerSql("FLUSH SSL");
}
