#pragma once
// A plain HTTP GET with a total deadline, status 200 only and a body cap.
// Errors come back as values; nothing throws and nothing hangs past the deadline.
//
// Only http and https addresses are fetched. Redirects (301, 302, 303, 307,
// 308) are followed up to HTTP_MAX_REDIRECTS times within the same deadline,
// from https only to https and from http to either; a redirect that breaks
// these rules, or one too many, is a refusal with the 3xx status. Every call
// uses its own connection, so calls may run on several threads at once.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace http {

inline constexpr std::size_t HTTP_BODY_CAP = 8u * 1024u * 1024u;
inline constexpr int HTTP_MAX_REDIRECTS = 5;

struct HttpResponse {
    int status = 0;     // the HTTP status, 0 when no response came
    std::string body;   // the body (only kept for status 200)
    std::string error;  // empty on success; what went wrong otherwise
    bool ok() const { return error.empty() && status == 200; }
};

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout);

// The same, abandoned soon after stop is requested (the error then says so),
// so that a download in flight does not hold up the application's exit.
HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout, std::stop_token stop);

// Whether a redirect from the address `from` to the absolute address `to` may
// be followed: to https always, to http only from http.
bool redirect_allowed(std::string_view from, std::string_view to);

}  // namespace http
