// A stand-in for the database server's socket that goes silent part way
// through a connection, as a hung server or a dead network path does: the
// client's reads then wait until its own timeout ends them.
#pragma once

#include "support/process.h"

#include <sys/types.h>

#include <climits>
#include <string>

class StallProxy {
  public:
    // A packet count the generator never reaches: the proxy only relays.
    static constexpr long kNeverStall = LONG_MAX;

    // Listens on a unix socket of its own and relays every accepted client to
    // the real server (MYSQL_UNIX_PORT of this process). Once it has relayed
    // `relayedPackets` complete client packets on a connection (the handshake
    // response, then one per statement) it stalls that connection: it relays
    // nothing more in either direction and keeps both sockets open. With 0 it
    // never connects upstream, so the client never sees the server's greeting.
    // The relaying runs in a child process.
    explicit StallProxy(long relayedPackets);
    ~StallProxy();
    StallProxy(const StallProxy &) = delete;
    StallProxy &operator=(const StallProxy &) = delete;

    // Stops the relaying process and lets it go on, as SIGSTOP and SIGCONT do
    // to a server: while it is stopped a client's connect still succeeds (the
    // kernel queues it) but nothing is answered; afterwards the queued
    // clients are served as if nothing had happened.
    void Pause();
    void Resume();

    const std::string &socketPath() const {
        return socketPath_;
    }
    // The environment entry that points a program's client library at the
    // proxy.
    std::string EnvironmentEntry() const {
        return "MYSQL_UNIX_PORT=" + socketPath_;
    }

  private:
    ScratchDir dir_;
    std::string socketPath_;
    pid_t pid_ = -1;
};
