#include "http/http.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace http {
namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    bool over_cap = false;
};

// Returning anything but len makes libcurl end the transfer with a write error;
// the body of a refusal and a body past the cap are never read to their end.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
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

}  // namespace

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout) {
    return http_get(url, timeout, std::stop_token());
}

HttpResponse http_get(const std::string& url, std::chrono::milliseconds timeout, std::stop_token stop) {
    if (url.empty()) return failure("empty address");
    // libcurl reads a zero time-out as "no time-out at all".
    if (timeout.count() <= 0) return failure("timed out before the request was sent");
    if (stop.stop_requested()) return failure("aborted");
    init_curl_once();

    EasyPtr easy(curl_easy_init(), &curl_easy_cleanup);
    MultiPtr multi(curl_multi_init(), &curl_multi_cleanup);
    if (!easy || !multi) return failure("could not set up the HTTP client");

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

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return failure("could not start the request");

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
                return failure(curl_multi_strerror(mc));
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
                return failure(curl_multi_strerror(mc));
            }
        }
    }
    curl_multi_remove_handle(multi.get(), e);
    if (aborted) return failure("aborted");

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    const int code = static_cast<int>(status);
    if (status != 0 && status != 200) return failure("HTTP " + std::to_string(status), code);
    if (transfer.over_cap || result == CURLE_FILESIZE_EXCEEDED)
        return failure("body larger than " + std::to_string(HTTP_BODY_CAP) + " bytes", code);
    if (result != CURLE_OK) return failure(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result)), code);
    if (status != 200) return failure("no HTTP status", code);

    HttpResponse r;
    r.status = code;
    r.body = std::move(transfer.body);
    return r;
}

}  // namespace http
