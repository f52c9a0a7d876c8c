#pragma once
// A plain HTTP GET with a total deadline, status 200 only and a body cap.
// Errors come back as values; nothing throws and nothing hangs past the deadline.

#include <chrono>
#include <cstddef>
#include <string>

namespace platform {

inline constexpr std::size_t HTTP_BODY_CAP = 8u * 1024u * 1024u;

struct HttpResponse {
    int status = 0;        // the HTTP status, 0 when no response came
    std::string body;      // the body (only kept for status 200)
    std::string error;     // empty on success; what went wrong otherwise
    bool ok() const { return error.empty() && status == 200; }
};

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout);

}  // namespace platform
