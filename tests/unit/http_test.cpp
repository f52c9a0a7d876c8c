#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/http.hpp"
#include "support/http_server.hpp"
#include "support/support.hpp"

using namespace std::chrono_literals;
using http::HTTP_BODY_CAP;
using http::http_get;
using testsupport::HttpTestServer;
using Route = HttpTestServer::Route;
using Clock = std::chrono::steady_clock;

namespace {

std::chrono::milliseconds since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
}

}  // namespace

class HttpGetTest : public ::testing::Test {
protected:
    HttpTestServer server;
};

TEST_F(HttpGetTest, Status200ReturnsTheBodyByteForByte) {
    std::string body("\x89PNG\r\n\x1a\n", 8);
    body += std::string(1, '\0') + "rest";
    server.route("/Skiller/Torment.png", Route::ok(body));
    auto r = http_get(server.url("Skiller/Torment.png"), 2s);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(server.requests("Skiller/Torment.png"), 1);
}

TEST_F(HttpGetTest, OtherStatusesKeepTheStatusAndDropTheBody) {
    for (int status : {404, 500, 301, 204}) {
        SCOPED_TRACE(status);
        server.route("x", Route::answer(status, "not for you"));
        auto r = http_get(server.url("x"), 2s);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.status, status);
        EXPECT_TRUE(r.body.empty());
        EXPECT_NE(r.error.find(std::to_string(status)), std::string::npos) << r.error;
    }
}

TEST_F(HttpGetTest, ABodyOverTheCapIsRefusedWithOrWithoutALength) {
    const std::string at_cap(HTTP_BODY_CAP, 'a');
    const std::string over_cap(HTTP_BODY_CAP + 1, 'a');
    for (bool close_delimited : {false, true}) {
        SCOPED_TRACE(close_delimited);
        Route at = Route::ok(at_cap), over = Route::ok(over_cap);
        if (close_delimited) {
            at.without_length();
            over.without_length();
        }
        server.route("at", at);
        server.route("over", over);

        auto ok = http_get(server.url("at"), 10s);
        EXPECT_TRUE(ok.ok()) << ok.error;
        EXPECT_EQ(ok.body.size(), HTTP_BODY_CAP);

        auto big = http_get(server.url("over"), 10s);
        EXPECT_FALSE(big.ok());
        EXPECT_EQ(big.status, 200);
        EXPECT_TRUE(big.body.empty());
        EXPECT_NE(big.error.find("larger"), std::string::npos) << big.error;
    }
}

// A server slower than the deadline, and one that accepts and never answers:
// the call gives up at the deadline, not before and not much later.
TEST_F(HttpGetTest, TheDeadlineBoundsTheWholeCall) {
    server.route("slow", Route::ok("late").after(5s));
    server.route("silent", Route::never_answer());
    for (const char* path : {"slow", "silent"}) {
        SCOPED_TRACE(path);
        const auto t0 = Clock::now();
        auto r = http_get(server.url(path), 400ms);
        const auto took = since(t0);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.error.empty());
        EXPECT_GE(took, 380ms);
        EXPECT_LT(took, 3000ms);
    }
}

TEST_F(HttpGetTest, ASlowServerWithinTheDeadlineIsServed) {
    server.route("slowish", Route::ok("fine").after(200ms));
    auto r = http_get(server.url("slowish"), 5s);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, "fine");
}

TEST_F(HttpGetTest, ConnectionAndProtocolFailuresComeBackAsErrors) {
    server.route("garbage", Route::garbage(std::string("\x01\x02 this is not http at all\r\n\r\n") + "\xff\xfe"));
    const std::string refused = "http://127.0.0.1:" + std::to_string(HttpTestServer::refused_port()) + "/a.png";
    const std::vector<std::string> urls = {
        refused,
        server.url("garbage"),
        "",
        "file:///etc/passwd",
        "ftp://127.0.0.1:" + std::to_string(server.port()) + "/a.png",
        "not a url",
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        const auto t0 = Clock::now();
        auto r = http_get(url, 5s);
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error.empty());
        EXPECT_TRUE(r.body.empty());
        EXPECT_LT(since(t0), 3000ms);
    }
    EXPECT_EQ(server.requests("a.png"), 0);
}

namespace {

Route redirect(int status, const std::string& location) {
    return Route::garbage("HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
                          "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
}

}  // namespace

TEST_F(HttpGetTest, RedirectsAreFollowedWithEveryRedirectStatusAndAnyLocationForm) {
    server.route("target", Route::ok("target body"));
    const std::vector<std::pair<int, std::string>> cases = {
        {301, "/target"}, {302, server.url("target")}, {303, "target"}, {307, "/target"}, {308, "/target"},
    };
    for (const auto& [status, location] : cases) {
        SCOPED_TRACE(status);
        server.route("moved", redirect(status, location));
        auto r = http_get(server.url("moved"), 2s);
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.body, "target body");
    }
    EXPECT_EQ(server.requests("target"), 5);
}

TEST_F(HttpGetTest, FiveRedirectsAreFollowedAndASixthIsRefused) {
    // hop0 -> hop1 -> ... -> hopN -> target
    auto chain = [&](int redirects) {
        for (int i = 0; i < redirects; ++i)
            server.route("hop" + std::to_string(i),
                         redirect(302, i + 1 < redirects ? "/hop" + std::to_string(i + 1) : "/target"));
    };
    server.route("target", Route::ok("end"));
    chain(5);
    auto five = http_get(server.url("hop0"), 3s);
    EXPECT_TRUE(five.ok()) << five.error;
    EXPECT_EQ(five.body, "end");

    chain(6);
    auto six = http_get(server.url("hop0"), 3s);
    EXPECT_FALSE(six.ok());
    EXPECT_EQ(six.status, 302);
    EXPECT_NE(six.error.find("redirects"), std::string::npos) << six.error;
    EXPECT_EQ(server.requests("target"), 1) << "the sixth redirect's target is never asked";

    // A loop ends the same way.
    server.route("loop", redirect(301, "/loop"));
    auto loop = http_get(server.url("loop"), 3s);
    EXPECT_FALSE(loop.ok());
    EXPECT_EQ(server.requests("loop"), 6);
}

TEST_F(HttpGetTest, ARedirectChainSharesTheOneDeadline) {
    // Each hop alone is well within the time-out; together they are not.
    server.route("a", redirect(302, "/b").after(400ms));
    server.route("b", redirect(302, "/c").after(400ms));
    server.route("c", Route::ok("late").after(400ms));
    const auto t0 = Clock::now();
    auto r = http_get(server.url("a"), 900ms);
    const auto took = since(t0);
    EXPECT_FALSE(r.ok());
    EXPECT_GE(took, 850ms);
    EXPECT_LT(took, 2500ms);
}

TEST(HttpRedirectRule, HttpsIsNeverFollowedToHttp) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://a.test/x", "https://cdn.test/x", true}, {"https://a.test/x", "http://cdn.test/x", false},
        {"HTTPS://a.test/x", "HTTP://a.test/x", false},   {"http://a.test/x", "https://a.test/x", true},
        {"http://a.test/x", "http://b.test/x", true},     {"http://a.test/x", "ftp://b.test/x", false},
        {"http://a.test/x", "file:///etc/passwd", false},
    };
    for (const Case& c : cases) EXPECT_EQ(http::redirect_allowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST_F(HttpGetTest, AStopRequestAbandonsTheCallQuickly) {
    server.route("silent", Route::never_answer());
    std::stop_source stop;
    auto pending =
        std::async(std::launch::async, [&] { return http_get(server.url("silent"), 30s, stop.get_token()); });
    ASSERT_TRUE(testsupport::wait_until([&] { return server.requests("silent") == 1; }, 5s));
    const auto t0 = Clock::now();
    stop.request_stop();
    auto r = pending.get();
    EXPECT_LT(since(t0), 1500ms);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("aborted"), std::string::npos) << r.error;

    // Already stopped: no request at all.
    auto again = http_get(server.url("silent"), 30s, stop.get_token());
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(server.requests("silent"), 1);
}

TEST_F(HttpGetTest, CallsOnSeveralThreadsAtOnceEachGetTheirOwnAnswer) {
    for (int i = 0; i < 8; ++i)
        server.route("f" + std::to_string(i), Route::ok("body" + std::to_string(i)).after(50ms));
    std::vector<std::future<http::HttpResponse>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(
            std::async(std::launch::async, [&, i] { return http_get(server.url("f" + std::to_string(i)), 5s); }));
    for (int i = 0; i < 8; ++i) {
        auto r = calls[i].get();
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.body, "body" + std::to_string(i));
    }
}
