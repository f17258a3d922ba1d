// Benchmark helper: a network round trip's latency between the generator and
// a server that listens on its unix socket only.
//
//   preluxa-latency-proxy LISTEN_PORT UNIX_SOCKET [DELAY_US]
//
// Listens on 127.0.0.1:LISTEN_PORT (0: a free port the system picks) and
// prints the port on a line of its own once it accepts connections. Each
// accepted connection is relayed to UNIX_SOCKET; every chunk read on one side
// is written to the other DELAY_US microseconds (default 500) after it was
// read, in the order read, so a round trip costs twice the delay and nothing
// else of note. One thread per direction of a connection waits for its next
// chunk or for the due time of the oldest one it holds, whichever comes
// first, and forwards as soon as a chunk is due: timed waits have a timer
// slack of a nanosecond and end early by how late they usually wake up, the
// rest is polled. The client side has TCP_NODELAY. A line "connection N" goes to
// standard output for every relayed connection, so that a caller can tell
// that its program went through the proxy. Runs until it is killed.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t kReadSize = 64 * 1024;
constexpr long kMaxDelayMicroseconds = 10L * 1000 * 1000;
// The estimate of how late a timed wait ends moves by these nanoseconds per
// wait and stays below the maximum, so that a stall of the machine does not
// turn into long spins.
constexpr int64_t kWakeStep = 1000;
constexpr int64_t kMaxWakeLate = 200 * 1000;

int Usage() {
    std::fputs("usage: preluxa-latency-proxy LISTEN_PORT UNIX_SOCKET [DELAY_US]\n", stderr);
    return 2;
}

bool ParseNumber(std::string_view text, long low, long high, long *value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size() && *value >= low &&
           *value <= high;
}

int64_t NowNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The two sockets of a relayed connection; the second direction to end
// closes them.
struct Connection {
    int client = -1;
    int server = -1;
    std::atomic<int> directions{2};
};

void EndDirection(const std::shared_ptr<Connection> &connection) {
    if (connection->directions.fetch_sub(1) == 1) {
        close(connection->client);
        close(connection->server);
    }
}

struct Chunk {
    int64_t due; // CLOCK_MONOTONIC nanoseconds
    std::vector<char> bytes;
};

bool WriteAll(int fd, const std::vector<char> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Relays from one socket to the other until the reading side ends and every
// chunk read has been written; then passes the end on. A failure on either
// side shuts both sockets down, so the other direction ends as well.
void Relay(std::shared_ptr<Connection> connection, int from, int to, int64_t delay) {
    std::deque<Chunk> pending;
    std::vector<char> buffer(kReadSize);
    // How late a timed wait ends, tracked at about its 75th percentile: a
    // wait for a due chunk ends this much before the chunk is due, and the
    // rest is spent polling without blocking, so the chunk goes out on time
    // for the price of a short spin.
    int64_t wakeLate = 0;
    bool ended = false;
    bool failed = false;
    while (!failed) {
        int64_t now = NowNanoseconds();
        while (!pending.empty() && pending.front().due <= now) {
            if (!WriteAll(to, pending.front().bytes)) {
                failed = true;
                break;
            }
            pending.pop_front();
            now = NowNanoseconds();
        }
        if (failed) {
            break;
        }
        if (ended && pending.empty()) {
            shutdown(to, SHUT_WR);
            break;
        }
        timespec wait{};
        timespec *timeout = nullptr;
        int64_t sleep = -1; // nanoseconds of a timed wait, -1: none
        if (!pending.empty()) {
            int64_t left = pending.front().due - now;
            sleep = left > wakeLate ? left - wakeLate : 0;
            wait.tv_sec = static_cast<time_t>(sleep / 1000000000);
            wait.tv_nsec = static_cast<long>(sleep % 1000000000);
            timeout = &wait;
        }
        pollfd watched{from, POLLIN, 0};
        int ready = ppoll(&watched, ended ? 0 : 1, timeout, nullptr);
        if (ready < 0) {
            failed = errno != EINTR;
            continue;
        }
        if (ready == 0) {
            if (sleep > 0) {
                int64_t late = NowNanoseconds() - (now + sleep);
                wakeLate = late > wakeLate ? std::min(wakeLate + 3 * kWakeStep, kMaxWakeLate)
                                           : std::max(wakeLate - kWakeStep, int64_t{0});
            }
            continue;
        }
        if (watched.revents == 0) {
            continue;
        }
        ssize_t got = read(from, buffer.data(), buffer.size());
        if (got > 0) {
            pending.push_back({NowNanoseconds() + delay,
                               std::vector<char>(buffer.data(), buffer.data() + got)});
        } else if (got == 0) {
            ended = true;
        } else if (errno != EINTR && errno != EAGAIN) {
            failed = true;
        }
    }
    if (failed) {
        shutdown(connection->client, SHUT_RDWR);
        shutdown(connection->server, SHUT_RDWR);
    }
    EndDirection(connection);
}

int ConnectUnix(const char *path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    size_t length = std::strlen(path);
    if (length >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path, length + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int Listen(long port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("latency-proxy: socket");
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0) {
        std::perror("latency-proxy: listen on 127.0.0.1");
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char **argv) {
    long port = 0;
    long delayMicroseconds = 500;
    if (argc < 3 || argc > 4 || !ParseNumber(argv[1], 0, 65535, &port) ||
        (argc == 4 && !ParseNumber(argv[3], 0, kMaxDelayMicroseconds, &delayMicroseconds))) {
        return Usage();
    }
    const char *unixSocket = argv[2];
    if (std::strlen(unixSocket) >= sizeof(sockaddr_un{}.sun_path)) {
        std::fprintf(stderr, "latency-proxy: socket path too long: %s\n", unixSocket);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    // Ends with the script that started it, even when that one is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Threads inherit it: a wait for a due chunk ends on time, not up to
    // the default 50 µs later.
    prctl(PR_SET_TIMERSLACK, 1UL);

    int listener = Listen(port);
    if (listener < 0) {
        return 1;
    }
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0) {
        std::perror("latency-proxy: getsockname");
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(ntohs(bound.sin_port)));
    std::fflush(stdout);

    const int64_t delay = static_cast<int64_t>(delayMicroseconds) * 1000;
    long relayed = 0;
    for (;;) {
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            std::perror("latency-proxy: accept");
            return 1;
        }
        int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        int server = ConnectUnix(unixSocket);
        if (server < 0) {
            std::fprintf(stderr, "latency-proxy: cannot connect to %s: %s\n", unixSocket,
                         std::strerror(errno));
            close(client);
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->client = client;
        connection->server = server;
        try {
            std::thread(Relay, connection, client, server, delay).detach();
        } catch (const std::system_error &error) {
            std::fprintf(stderr, "latency-proxy: no thread for a connection: %s\n", error.what());
            close(client);
            close(server);
            continue;
        }
        try {
            std::thread(Relay, connection, server, client, delay).detach();
        } catch (const std::system_error &error) {
            // The first direction ends on the shutdown and closes both.
            std::fprintf(stderr, "latency-proxy: no thread for a connection: %s\n", error.what());
            shutdown(client, SHUT_RDWR);
            shutdown(server, SHUT_RDWR);
            EndDirection(connection);
            continue;
        }
        std::printf("connection %ld\n", ++relayed);
        std::fflush(stdout);
    }
}
