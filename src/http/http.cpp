#include "http/http.hpp"

#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace http {
namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr std::size_t REDIRECT_BODY_CAP = 64 * 1024;

struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    bool over_cap = false;
    std::size_t redirect_body = 0;
};

// Returning anything but len makes libcurl end the transfer with a write error;
// the body of a refusal and a body past the cap are never read to their end.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (is_redirect(static_cast<int>(status))) {
        // A redirect's own body is read and dropped (libcurl names the next
        // address only once the answer is complete), up to a small cap.
        t->redirect_body += len;
        return t->redirect_body <= REDIRECT_BODY_CAP ? len : (len == 0 ? 1 : 0);
    }
    if (status != 200) return len == 0 ? 1 : 0;
    if (t->body.size() + len > HTTP_BODY_CAP) {
        t->over_cap = true;
        return len == 0 ? 1 : 0;
    }
    t->body.append(data, len);
    return len;
}

using EasyPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiPtr = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

void set_protocols(CURL* easy) {
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85: the string forms
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
}

HttpResponse failure(std::string error, int status = 0) {
    HttpResponse r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// One request, no redirect followed; location is where a 3xx answer points.
struct Answer {
    HttpResponse response;
    std::string location;
};

Answer fail(std::string error, int status = 0) { return {failure(std::move(error), status), {}}; }

Answer get_once(const std::string& url, std::chrono::milliseconds timeout, const std::stop_token& stop);

}  // namespace

bool redirect_allowed(std::string_view from, std::string_view to) {
    if (starts_with_nocase(to, "https://")) return true;
    return starts_with_nocase(to, "http://") && !starts_with_nocase(from, "https://");
}

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout) {
    return http_get(url, timeout, std::stop_token());
}

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout, std::stop_token stop) {
    if (url.empty()) return failure("empty address");
    using Clock = std::chrono::steady_clock;
    // Every hop of a redirect chain shares the one deadline.
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string current = url;
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        Answer answer = get_once(current, left, stop);
        const int status = answer.response.status;
        if (!is_redirect(status) || answer.location.empty()) return std::move(answer.response);
        if (hop == HTTP_MAX_REDIRECTS)
            return failure("more than " + std::to_string(HTTP_MAX_REDIRECTS) + " redirects", status);
        if (!redirect_allowed(current, answer.location))
            return failure("redirect from " + current + " to " + answer.location + " refused", status);
        current = std::move(answer.location);
    }
}

namespace {

Answer get_once(const std::string& url, std::chrono::milliseconds timeout, const std::stop_token& stop) {
    // libcurl reads a zero time-out as "no time-out at all".
    if (timeout.count() <= 0) return fail("timed out before the request was sent");
    if (stop.stop_requested()) return fail("aborted");
    init_curl_once();

    EasyPtr easy(curl_easy_init(), &curl_easy_cleanup);
    MultiPtr multi(curl_multi_init(), &curl_multi_cleanup);
    if (!easy || !multi) return fail("could not set up the HTTP client");

    Transfer transfer;
    transfer.easy = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    set_protocols(e);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HTTP_BODY_CAP));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Orvane");

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return fail("could not start the request");

    // The multi interface lets a stop request wake the wait at once instead
    // of at libcurl's next progress tick.
    bool aborted = false;
    CURLcode result = CURLE_OK;
    bool done = false;
    {
        CURLM* m = multi.get();
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(m, &running);
            if (mc != CURLM_OK) {
                curl_multi_remove_handle(m, e);
                return fail(curl_multi_strerror(mc));
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done) break;
            if (stop.stop_requested()) {
                aborted = true;
                break;
            }
            mc = curl_multi_poll(m, nullptr, 0, 1000, nullptr);
            if (mc != CURLM_OK) {
                curl_multi_remove_handle(m, e);
                return fail(curl_multi_strerror(mc));
            }
        }
    }
    curl_multi_remove_handle(multi.get(), e);
    if (aborted) return fail("aborted");

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    const int code = static_cast<int>(status);
    if (status != 0 && status != 200) {
        Answer refused = fail("HTTP " + std::to_string(status), code);
        char* location = nullptr;
        if (is_redirect(code) && curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            refused.location = location;
        return refused;
    }
    if (transfer.over_cap || result == CURLE_FILESIZE_EXCEEDED)
        return fail("body larger than " + std::to_string(HTTP_BODY_CAP) + " bytes", code);
    if (result != CURLE_OK)
        return fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result)), code);
    if (status != 200) return fail("no HTTP status", code);

    HttpResponse r;
    r.status = code;
    r.body = std::move(transfer.body);
    return {std::move(r), {}};
}

}  // namespace
}  // namespace http
