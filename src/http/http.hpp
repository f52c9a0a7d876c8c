#pragma once
// A plain HTTP GET with a total deadline, status 200 only and a body cap.
// Errors come back as values; nothing throws and nothing hangs past the deadline.
//
// Only http and https addresses are fetched, and redirects are not followed:
// a 3xx answer is a refusal like any other status but 200. Every call uses its
// own connection, so calls may run on several threads at once.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

namespace http {

inline constexpr std::size_t HTTP_BODY_CAP = 8u * 1024u * 1024u;

struct HttpResponse {
    int status = 0;        // the HTTP status, 0 when no response came
    std::string body;      // the body (only kept for status 200)
    std::string error;     // empty on success; what went wrong otherwise
    bool ok() const { return error.empty() && status == 200; }
};

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout);

// The same, abandoned soon after stop is requested (the error then says so),
// so that a download in flight does not hold up the application's exit.
HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout, std::stop_token stop);

}  // namespace http
