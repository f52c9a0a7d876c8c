// The settings document, its writer's exact text form and the reader's rules.

#include <gtest/gtest.h>

#include "cfg/settings_document.hpp"

using cfg::Document;
using cfg::ParseError;

namespace {

Document parse(const char* text) { return Document::parse(QByteArray(text)); }

QString value(const Document& doc, const char* section, const char* key, const QString& fallback = "<absent>") {
    const cfg::Section* s = doc.section(QString::fromUtf8(section));
    return s ? s->get(QString::fromUtf8(key), fallback) : QStringLiteral("<no section>");
}

}  // namespace

TEST(SettingsWriter, ExactBytes) {
    Document doc;
    doc.add_section("main", {{"hp_pot_chk", "True"}, {"mp_limit", ""}, {"btn", "Tuş Seç"}});
    doc.add_section("items", {{"inv_ms", "200"}});
    const QByteArray expected =
        "[main]\r\n"
        "hp_pot_chk = True\r\n"
        "mp_limit = \r\n"
        "btn = Tu\xC5\x9F Se\xC3\xA7\r\n"
        "\r\n"
        "[items]\r\n"
        "inv_ms = 200\r\n"
        "\r\n";
    EXPECT_EQ(doc.to_bytes(), expected);
    EXPECT_EQ(Document().to_bytes(), QByteArray()) << "an empty document writes nothing";
}

TEST(SettingsWriter, LineBreaksInAValueBecomeIndentedLinesAndReadBack) {
    Document doc;
    doc.add_section("s", {{"note", "first\nsecond\r\n\nfourth"}, {"after", "x"}});
    EXPECT_EQ(doc.to_bytes(), QByteArray("[s]\r\nnote = first\r\n\tsecond\r\n\t\r\n\tfourth\r\nafter = x\r\n\r\n"));
    const Document back = Document::parse(doc.to_bytes());
    EXPECT_EQ(value(back, "s", "note"), "first\nsecond\n\nfourth");
    EXPECT_EQ(value(back, "s", "after"), "x");
}

TEST(SettingsDocument, RoundTripKeepsOrderAndValuesUnchanged) {
    Document doc;
    const std::vector<cfg::KeyValue> keys = {{"percent", "%(x)s 100%"},
                                             {"equals", "a = b = c"},
                                             {"colon", "x:y"},
                                             {"hash", "#1"},
                                             {"semi", ";no comment"},
                                             {"turkish", "Hasar Aldığımda OTO HP POT + Minör"},
                                             {"empty", ""},
                                             {"brackets", "[main]"}};
    doc.add_section("zeta", keys);
    doc.add_section("alpha", {{"k", "v"}});
    const Document back = Document::parse(doc.to_bytes());
    ASSERT_EQ(back.sections().size(), 2u);
    EXPECT_EQ(back.sections()[0].name(), "zeta") << "file order is kept";
    EXPECT_EQ(back.sections()[0].entries(), keys);
    EXPECT_EQ(back.to_bytes(), doc.to_bytes());
}

TEST(SettingsDocument, BlanksAtTheEndsOfAValueAreNotKept) {
    Document doc;
    doc.add_section("s", {{"k", "  padded\t "}});
    EXPECT_EQ(value(Document::parse(doc.to_bytes()), "s", "k"), "padded");
}

TEST(SettingsDocument, AddSectionReplacesInPlaceAndSetKeepsKeyOrder) {
    Document doc;
    doc.add_section("a", {{"x", "1"}, {"y", "2"}});
    doc.add_section("b", {{"z", "3"}});
    cfg::Section& again = doc.add_section("a", {{"new", "n"}});
    ASSERT_EQ(doc.sections().size(), 2u);
    EXPECT_EQ(doc.sections()[0].name(), "a") << "a replaced section keeps its place";
    EXPECT_EQ(again.entries(), (std::vector<cfg::KeyValue>{{"new", "n"}})) << "old keys dropped";

    again.set("k2", "a");
    again.set("NEW", "changed");
    EXPECT_EQ(again.entries(), (std::vector<cfg::KeyValue>{{"new", "changed"}, {"k2", "a"}}))
        << "an existing key keeps its place, a new one goes last, keys are lower case";
}

TEST(SettingsDocument, FallbackOnlyForAnAbsentKey) {
    const Document doc = parse("[main]\nempty =\nset = v\n");
    EXPECT_EQ(value(doc, "main", "empty", "dflt"), "");
    EXPECT_EQ(value(doc, "main", "set", "dflt"), "v");
    EXPECT_EQ(value(doc, "main", "gone", "dflt"), "dflt");
    EXPECT_TRUE(doc.has_section("main"));
    EXPECT_FALSE(doc.has_section("items"));
    EXPECT_EQ(doc.section("items"), nullptr);
}

TEST(SettingsReader, LineRules) {
    const Document doc = parse(
        "# leading comment\r\n"
        "   ; indented comment\r\n"
        "  [main]  \r\n"
        "HP_Pot_Chk = True\r\n"
        "caption = a = b : c\r\n"
        "first:colon = x\r\n"
        "  indented = continues\r\n"
        "multi = one\r\n"
        "   two  \r\n"
        "\r\n"
        "# comment between\r\n"
        "\r\n"
        "\tthree\r\n"
        "trailing = v\r\n"
        "\r\n"
        "\r\n"
        "[MAIN]\r\n"
        "k = other\r\n"
        "[ spaced ]\r\n"
        "  indented = key line\r\n"
        "[x] = [y]\r\n"
        "[k] = v\r\n");
    EXPECT_EQ(value(doc, "main", "hp_pot_chk"), "True") << "keys match in any letter case";
    EXPECT_EQ(value(doc, "main", "HP_POT_CHK"), "True");
    EXPECT_EQ(value(doc, "main", "caption"), "a = b : c") << "the key ends at the first = or :";
    EXPECT_EQ(value(doc, "main", "first"), "colon = x\nindented = continues")
        << "an indented line after a key line continues its value";
    EXPECT_EQ(value(doc, " spaced ", "indented"), "key line") << "an indented line after a header is a key line";
    EXPECT_EQ(value(doc, "main", "multi"), "one\ntwo\n\n\nthree")
        << "one more line break for each empty line between; comments add none";
    EXPECT_EQ(value(doc, "main", "trailing"), "v") << "trailing empty lines add nothing";
    EXPECT_EQ(value(doc, "main", "k"), "<absent>");
    EXPECT_EQ(value(doc, "MAIN", "k"), "other") << "a header in capitals is another section";
    EXPECT_FALSE(doc.has_section("spaced")) << "section names are taken exactly";
    EXPECT_EQ(value(doc, "x] = [y", "[k]"), "v") << "a line that starts with [ and ends with ] is a header";
}

TEST(SettingsReader, LineEndsOfAnyConvention) {
    const Document doc = parse("[a]\nk1 = 1\rk2 = 2\r\nk3 = 3");
    EXPECT_EQ(value(doc, "a", "k1"), "1");
    EXPECT_EQ(value(doc, "a", "k2"), "2");
    EXPECT_EQ(value(doc, "a", "k3"), "3") << "the last line needs no line end";
}

TEST(SettingsReader, FilesOutsideTheRulesAreRejectedWhole) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"key line before the first header", "k = v\n[main]\n"},
        {"line that is no key line", "[main]\nk = v\njust text\n"},
        {"key line without a key", "[main]\n= v\n"},
        {"section twice", "[main]\na = 1\n[items]\n[main]\nb = 2\n"},
        {"key twice, other letter case", "[main]\nkey = 1\nKEY = 2\n"},
        {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF[main]\nk = v\n"},
        {"not UTF-8", "[main]\nk = \xFF\xFE\n"},
        {"cut inside a UTF-8 sequence", "[main]\nk = \xC5"},
        {"opening bracket alone", "[main]\n[\n"},
    };
    for (const auto& c : cases) EXPECT_THROW(Document::parse(c.bytes), ParseError) << c.name;
    EXPECT_NO_THROW(Document::parse("[]\nk = v\n"));
    EXPECT_NO_THROW(Document::parse("")) << "an empty file is an empty document";
    // A leading byte-order mark is passed over; the rest reads as usual.
    const Document bom = Document::parse("\xEF\xBB\xBF[main]\r\nk = v\r\n");
    ASSERT_TRUE(bom.has_section("main"));
    EXPECT_EQ(bom.section("main")->get("k"), "v");
}
