#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "dialogs/services.hpp"

TEST(Services, MessageBoxesGoThroughTheInstalledHandler) {
    std::vector<dialogs::MessageRequest> seen;
    dialogs::set_message_handler([&](const dialogs::MessageRequest& r) {
        seen.push_back(r);
        return r.kind == dialogs::MessageKind::Question;
    });
    QWidget parent;
    dialogs::warning_box(&parent, QStringLiteral("Uyarı"), QStringLiteral("Önce kalkan konumunu seçin."));
    EXPECT_TRUE(dialogs::question_box(nullptr, QStringLiteral("Onay"), QStringLiteral("Emin misiniz?")));
    dialogs::set_message_handler(nullptr);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, dialogs::MessageKind::Warning);
    EXPECT_EQ(seen[0].parent, &parent);
    EXPECT_EQ(seen[0].title, QStringLiteral("Uyarı"));
    EXPECT_EQ(seen[0].text, QStringLiteral("Önce kalkan konumunu seçin."));
    EXPECT_EQ(seen[1].kind, dialogs::MessageKind::Question);
}

TEST(Services, BrowserRequestsGoThroughTheInstalledHandler) {
    QStringList opened;
    dialogs::set_browser_handler([&](const QString& url) {
        opened << url;
        return true;
    });
    EXPECT_TRUE(dialogs::open_url(QStringLiteral("https://example.invalid/page")));
    dialogs::set_browser_handler(nullptr);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.invalid/page")});
}

namespace {

dialogs::MessageRequest two_button_box(QWidget* parent) {
    dialogs::MessageRequest r{dialogs::MessageKind::Question, parent, QStringLiteral("Soru"),
                              QStringLiteral("<b>Doğru mu?</b>")};
    r.style_sheet = QStringLiteral("QMessageBox{background:#1e2028;}");
    r.rich_text = true;
    r.buttons = {{QStringLiteral("Evet"), dialogs::ButtonRole::Accept},
                 {QStringLiteral("Hayır"), dialogs::ButtonRole::Reject}};
    r.default_button = 0;
    return r;
}

// Answers the next modal box from the event loop with one key, and notes
// what the box showed.
struct BoxAnswer {
    QString style, text;
    QStringList buttons;
    Qt::TextFormat format = Qt::AutoText;
    void press_when_open(Qt::Key key) {
        QTimer::singleShot(50, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            style = box->styleSheet();
            text = box->text();
            format = box->textFormat();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            QTest::keyClick(box, key);
        });
    }
};

}  // namespace

TEST(Services, HandlersAnswerBoxesWithTheirOwnButtons) {
    std::vector<dialogs::MessageRequest> seen;
    dialogs::MessageAnswer next = 1;
    dialogs::set_message_handler([&](const dialogs::MessageRequest& r) {
        seen.push_back(r);
        return next;
    });
    const dialogs::MessageRequest box = two_button_box(nullptr);
    EXPECT_EQ(dialogs::choose_button(box), 1);
    next = true;  // yes: the default button
    EXPECT_EQ(dialogs::choose_button(box), 0);
    next = false;  // no, as Esc: the reject button
    EXPECT_EQ(dialogs::choose_button(box), 1);
    dialogs::set_message_handler(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].style_sheet, box.style_sheet);
    EXPECT_TRUE(seen[0].rich_text);
    ASSERT_EQ(seen[0].buttons.size(), 2u);
    EXPECT_EQ(seen[0].buttons[1].text, QStringLiteral("Hayır"));
}

TEST(Services, TheRealBoxAnswersEscWithTheRejectButtonAndEnterWithTheDefault) {
    QWidget parent;
    BoxAnswer esc;
    esc.press_when_open(Qt::Key_Escape);
    EXPECT_EQ(dialogs::choose_button(two_button_box(&parent)), 1);
    EXPECT_EQ(esc.style, QStringLiteral("QMessageBox{background:#1e2028;}"));
    EXPECT_EQ(esc.format, Qt::RichText);
    EXPECT_EQ(esc.buttons, (QStringList{QStringLiteral("Evet"), QStringLiteral("Hayır")}));

    BoxAnswer enter;
    enter.press_when_open(Qt::Key_Return);
    EXPECT_EQ(dialogs::choose_button(two_button_box(&parent)), 0);

    // A styled warning keeps its single OK button and its style.
    BoxAnswer ok;
    ok.press_when_open(Qt::Key_Return);
    dialogs::MessageRequest warn{dialogs::MessageKind::Warning, &parent, QStringLiteral("Uyarı"),
                                 QStringLiteral("a\n\nb")};
    warn.style_sheet = QStringLiteral("QLabel{color:#f0e8d0;}");
    EXPECT_TRUE(dialogs::show_message(warn));
    EXPECT_EQ(ok.style, warn.style_sheet);
    EXPECT_EQ(ok.buttons.size(), 1);
}
