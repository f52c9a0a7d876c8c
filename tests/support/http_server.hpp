#pragma once
// A small HTTP server on 127.0.0.1 for tests: it listens on an ephemeral port
// from construction to destruction and answers each path as scripted. Every
// connection gets its own thread; the destructor ends and joins them all, also
// those that were told never to answer.

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class HttpTestServer {
public:
    // How one path is answered. Paths without a route get 404 and an empty body.
    struct Route {
        int status = 200;
        std::string body;
        // Waited after the request has been read, before anything is sent.
        std::chrono::milliseconds delay{0};
        // Sent verbatim instead of an HTTP response (a server that speaks garbage).
        std::optional<std::string> raw;
        // Read the request and then send nothing until the client goes away.
        bool silent = false;
        // Leave out Content-Length: the body ends when the connection closes.
        bool close_delimited = false;

        static Route ok(std::string body) { return answer(200, std::move(body)); }
        static Route answer(int status, std::string body = {}) {
            Route r;
            r.status = status;
            r.body = std::move(body);
            return r;
        }
        static Route garbage(std::string bytes) {
            Route r;
            r.raw = std::move(bytes);
            return r;
        }
        static Route never_answer() {
            Route r;
            r.silent = true;
            return r;
        }
        Route& after(std::chrono::milliseconds d) {
            delay = d;
            return *this;
        }
        Route& without_length() {
            close_delimited = true;
            return *this;
        }
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Paths are given with or without their leading slash ("a/b.png" == "/a/b.png").
    void route(const std::string& path, Route r);
    // Requests received for the path so far (counted once the request line is read).
    int requests(const std::string& path) const;
    int total_requests() const;
    // Every request's path (without the leading slash), in the order they came.
    std::vector<std::string> request_log() const;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string base_url() const;
    std::string url(const std::string& path) const;

    // A local port on which nothing listens: connecting to it is refused.
    static std::uint16_t refused_port();

private:
    void accept_loop(std::stop_token stop);
    void serve(int fd, std::stop_token stop);

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> counts_;
    std::vector<std::string> log_;
    std::list<std::jthread> connections_;
    std::jthread acceptor_;
};

}  // namespace testsupport
