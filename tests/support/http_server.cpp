#include "support/http_server.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int POLL_STEP_MS = 20;

std::string normalise(const std::string& path) {
    return (!path.empty() && path.front() == '/') ? path.substr(1) : path;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Waits until d has passed, stop is requested or the peer has closed its end.
// Returns false when the wait ended early.
bool wait_on_peer(int fd, std::chrono::milliseconds d, const std::stop_token& stop) {
    const auto deadline = Clock::now() + d;
    while (!stop.stop_requested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return true;
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), POLL_STEP_MS)));
        if (n > 0) {
            char buf[256];
            ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
        }
    }
    return false;
}

bool send_all(int fd, const std::string& data, const std::stop_token& stop) {
    size_t sent = 0;
    while (sent < data.size()) {
        if (stop.stop_requested()) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, POLL_STEP_MS) <= 0) continue;
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;  // the client went away (a capped or aborted transfer)
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The request head up to the blank line; empty when the client left or stop came.
std::string read_head(int fd, const std::stop_token& stop) {
    std::string head;
    while (!stop.stop_requested() && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, POLL_STEP_MS) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return {};
        head.append(buf, static_cast<size_t>(n));
    }
    return head.find("\r\n\r\n") == std::string::npos ? std::string() : head;
}

}  // namespace

HttpTestServer::HttpTestServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const std::string err = std::strerror(errno);
        ::close(listen_fd_);
        throw std::runtime_error("test server: " + err);
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
}

HttpTestServer::~HttpTestServer() {
    acceptor_.request_stop();
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::jthread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    connections.clear();  // each jthread is asked to stop and joined
    ::close(listen_fd_);
}

void HttpTestServer::route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[normalise(path)] = std::move(r);
}

int HttpTestServer::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(normalise(path));
    return it == counts_.end() ? 0 : it->second;
}

int HttpTestServer::total_requests() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(log_.size());
}

std::vector<std::string> HttpTestServer::request_log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::string HttpTestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string HttpTestServer::url(const std::string& path) const { return base_url() + normalise(path); }

std::uint16_t HttpTestServer::refused_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // bound but never listened on, and now free again
    return ntohs(addr.sin_port);
}

void HttpTestServer::accept_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, POLL_STEP_MS) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd](std::stop_token s) {
            serve(fd, s);
            ::close(fd);
        });
    }
}

void HttpTestServer::serve(int fd, std::stop_token stop) {
    const std::string head = read_head(fd, stop);
    if (head.empty()) return;
    // "GET /path HTTP/1.1"
    const size_t a = head.find(' ');
    const size_t b = head.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) return;
    std::string path = normalise(head.substr(a + 1, b - a - 1));

    Route r;
    {
        std::lock_guard lock(mutex_);
        ++counts_[path];
        log_.push_back(path);
        auto it = routes_.find(path);
        if (it != routes_.end()) {
            r = it->second;
        } else {
            r.status = 404;
        }
    }

    if (r.silent) {
        while (wait_on_peer(fd, std::chrono::hours(1), stop)) {
        }
        return;
    }
    if (r.delay.count() > 0 && !wait_on_peer(fd, r.delay, stop)) return;
    if (r.raw) {
        send_all(fd, *r.raw, stop);
    } else {
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) +
                          "\r\nContent-Type: application/octet-stream\r\n";
        if (!r.close_delimited) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += r.body;
        send_all(fd, out, stop);
    }
    ::shutdown(fd, SHUT_WR);
}

}  // namespace testsupport
