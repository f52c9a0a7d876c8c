#include <gtest/gtest.h>

#include <QWidget>

#include "platform/services.hpp"

TEST(Services, MessageBoxesGoThroughTheInstalledHandler) {
    std::vector<platform::MessageRequest> seen;
    platform::set_message_handler([&](const platform::MessageRequest& r) {
        seen.push_back(r);
        return r.kind == platform::MessageKind::Question;
    });
    QWidget parent;
    platform::warning_box(&parent, QStringLiteral("Uyarı"), QStringLiteral("Önce kalkan konumunu seçin."));
    EXPECT_TRUE(platform::question_box(nullptr, QStringLiteral("Onay"), QStringLiteral("Emin misiniz?")));
    platform::set_message_handler(nullptr);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, platform::MessageKind::Warning);
    EXPECT_EQ(seen[0].parent, &parent);
    EXPECT_EQ(seen[0].title, QStringLiteral("Uyarı"));
    EXPECT_EQ(seen[0].text, QStringLiteral("Önce kalkan konumunu seçin."));
    EXPECT_EQ(seen[1].kind, platform::MessageKind::Question);
}

TEST(Services, BrowserRequestsGoThroughTheInstalledHandler) {
    QStringList opened;
    platform::set_browser_handler([&](const QString& url) {
        opened << url;
        return true;
    });
    EXPECT_TRUE(platform::open_url(QStringLiteral("https://example.invalid/page")));
    platform::set_browser_handler(nullptr);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.invalid/page")});
}
