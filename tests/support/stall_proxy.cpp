#include "support/stall_proxy.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// More than any test opens at once; a further client is turned away.
constexpr int kMaxLinks = 16;

// One accepted client and its connection to the real server.
struct Link {
    int client = -1;
    int server = -1;
    bool stalled = false;
    long packets = 0;             // complete client packets relayed
    size_t headerBytes = 0;       // bytes of the current packet's 4-byte header seen
    unsigned char header[3] = {}; // its length bytes
    size_t payloadLeft = 0;       // payload bytes of the current packet still to come
};

sockaddr_un UnixAddress(const std::string &path) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// How many of the `length` client bytes belong to packets up to and including
// packet number `limit`; counts the packets they complete. A packet is a
// 3-byte little-endian payload length, a sequence byte and the payload.
size_t CountPackets(Link *link, const unsigned char *bytes, size_t length, long limit) {
    size_t used = 0;
    while (used < length && link->packets < limit) {
        if (link->headerBytes < 4) {
            if (link->headerBytes < 3) {
                link->header[link->headerBytes] = bytes[used];
            }
            ++used;
            if (++link->headerBytes == 4) {
                link->payloadLeft = link->header[0] | (link->header[1] << 8) |
                                    (static_cast<size_t>(link->header[2]) << 16);
            }
        } else {
            size_t take = length - used < link->payloadLeft ? length - used : link->payloadLeft;
            used += take;
            link->payloadLeft -= take;
        }
        if (link->headerBytes == 4 && link->payloadLeft == 0) {
            ++link->packets;
            link->headerBytes = 0;
        }
    }
    return used;
}

bool SendAll(int fd, const unsigned char *bytes, size_t length) {
    while (length > 0) {
        ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

void CloseLink(Link *link) {
    close(link->client);
    if (link->server >= 0) {
        close(link->server);
    }
    *link = Link();
}

void Accept(int listener, Link *links, long relayedPackets, const sockaddr_un &upstream) {
    int client = accept(listener, nullptr, nullptr);
    if (client < 0) {
        return;
    }
    Link *link = nullptr;
    for (int i = 0; i < kMaxLinks && link == nullptr; ++i) {
        if (links[i].client < 0) {
            link = &links[i];
        }
    }
    if (link == nullptr) {
        close(client);
        return;
    }
    link->client = client;
    if (relayedPackets == 0) {
        link->stalled = true;
        return;
    }
    link->server = socket(AF_UNIX, SOCK_STREAM, 0);
    if (link->server < 0 || connect(link->server, reinterpret_cast<const sockaddr *>(&upstream),
                                    sizeof upstream) != 0) {
        CloseLink(link);
    }
}

// Moves what one side of a link has to the other side.
void Relay(Link *link, bool fromClient, long relayedPackets) {
    static unsigned char buffer[65536];
    int from = fromClient ? link->client : link->server;
    int to = fromClient ? link->server : link->client;
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
        return;
    }
    if (got <= 0) {
        CloseLink(link);
        return;
    }
    size_t length = static_cast<size_t>(got);
    if (fromClient) {
        // Bytes past the last packet to relay are dropped: nothing follows.
        length = CountPackets(link, buffer, length, relayedPackets);
    }
    if (!SendAll(to, buffer, length)) {
        CloseLink(link);
        return;
    }
    if (link->packets >= relayedPackets) {
        link->stalled = true;
    }
}

[[noreturn]] void RelayLoop(int listener, long relayedPackets, const sockaddr_un &upstream) {
    Link links[kMaxLinks];
    for (;;) {
        pollfd fds[1 + 2 * kMaxLinks];
        int linkOf[1 + 2 * kMaxLinks];
        int count = 0;
        fds[count++] = {listener, POLLIN, 0};
        for (int i = 0; i < kMaxLinks; ++i) {
            if (links[i].client >= 0 && !links[i].stalled) {
                linkOf[count] = i;
                fds[count++] = {links[i].client, POLLIN, 0};
                linkOf[count] = i;
                fds[count++] = {links[i].server, POLLIN, 0};
            }
        }
        if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            continue;
        }
        for (int j = 1; j < count; ++j) {
            Link *link = &links[linkOf[j]];
            // A link closed or stalled by its other side in this round is
            // left alone.
            if (fds[j].revents != 0 && link->client >= 0 && !link->stalled) {
                Relay(link, fds[j].fd == link->client, relayedPackets);
            }
        }
        if (fds[0].revents != 0) {
            Accept(listener, links, relayedPackets, upstream);
        }
    }
}

} // namespace

StallProxy::StallProxy(long relayedPackets) : socketPath_(dir_ / "proxy.sock") {
    const char *serverSocket = std::getenv("MYSQL_UNIX_PORT");
    if (serverSocket == nullptr) {
        throw std::runtime_error("MYSQL_UNIX_PORT is not set");
    }
    sockaddr_un upstream = UnixAddress(serverSocket);
    sockaddr_un own = UnixAddress(socketPath_);
    // Listening before the fork: a client may connect as soon as this returns.
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr *>(&own), sizeof own) != 0 ||
        listen(listener, kMaxLinks) != 0) {
        std::string reason = std::strerror(errno);
        if (listener >= 0) {
            close(listener);
        }
        throw std::runtime_error("cannot listen on " + socketPath_ + ": " + reason);
    }
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(listener);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // The proxy goes with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(0);
        }
        RelayLoop(listener, relayedPackets, upstream);
    }
    close(listener);
}

void StallProxy::Pause() {
    kill(pid_, SIGSTOP);
}

void StallProxy::Resume() {
    kill(pid_, SIGCONT);
}

StallProxy::~StallProxy() {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}
