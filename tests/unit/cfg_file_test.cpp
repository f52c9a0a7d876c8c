// "config.txt" on disk: its place beside the executable, the whole-file
// replace on save, and the frame's messages for every way a load can go.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <QFile>
#include <QString>

#include "cfg/config_file.hpp"
#include "cfg/side_panel.hpp"
#include "logging/log.hpp"
#include "support/support.hpp"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

void fill_sample(cfg::Document& doc) {
    doc.add_section("main", {{"hp_pot_chk", "True"}, {"mp_limit", "30"}});
    doc.add_section("items", {{"inv_ms", "200"}});
}

}  // namespace

TEST(ConfigFile, PathIsBesideTheProgramNotTheWorkingFolder) {
    testsupport::TempDir dir;
    ::setenv("ORVANE_PROGRAM_DIR", dir.path().c_str(), 1);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(fs::temp_directory_path());
    EXPECT_EQ(cfg::config_path(), qpath(dir.path() / "config.txt"));
    fs::current_path(old_cwd);
    ::unsetenv("ORVANE_PROGRAM_DIR");
    EXPECT_TRUE(cfg::config_path().endsWith("/config.txt"));
    EXPECT_FALSE(cfg::config_path().startsWith(qpath(dir.path()))) << "computed afresh on every call";
}

TEST(ConfigFile, SaveWritesTheWholeDocumentAndTwiceGivesTheSameBytes) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "config.txt";
    spit(file, "[pro]\r\nold = 1\r\n\r\n");
    EXPECT_EQ(cfg::save_settings(fill_sample, qpath(file)), "Ayarlar kaydedildi ✓");
    const std::string first = slurp(file);
    EXPECT_EQ(first, "[main]\r\nhp_pot_chk = True\r\nmp_limit = 30\r\n\r\n[items]\r\ninv_ms = 200\r\n\r\n")
        << "the previous content is neither read nor merged";
    EXPECT_EQ(cfg::save_settings(fill_sample, qpath(file)), "Ayarlar kaydedildi ✓");
    EXPECT_EQ(slurp(file), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST(ConfigFile, AFailingSectionStepLeavesThePreviousFile) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "config.txt";
    spit(file, "[main]\r\nkeep = me\r\n\r\n");
    auto failing = [](cfg::Document& doc) {
        doc.add_section("main", {{"a", "b"}});
        throw std::runtime_error("section step failed");
    };
    EXPECT_THROW(cfg::save_settings(failing, qpath(file)), std::runtime_error);
    EXPECT_EQ(slurp(file), "[main]\r\nkeep = me\r\n\r\n");
}

#if !defined(_WIN32)
TEST(ConfigFile, AWriteThatFailsHalfwayLeavesThePreviousFileWhole) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "config.txt";
    const std::string previous = "[main]\r\nkeep = me\r\n\r\n";
    spit(file, previous);

    // A file-size limit makes the write fail part way, as a full disk would
    // (root ignores permissions, not this limit).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString status;
    {
        logging::LogCapture log;
        status = cfg::save_settings(
            [](cfg::Document& doc) {
                doc.add_section("main", {{"big", QString(500, QLatin1Char('x'))}});
            },
            qpath(file));
        EXPECT_TRUE(log.contains("[CFG] ")) << log.text();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(status, "config.txt kaydedilemedi");
    EXPECT_EQ(slurp(file), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
#endif

TEST(ConfigFile, SaveIntoAMissingFolderReportsFailure) {
    testsupport::TempDir dir;
    logging::LogCapture log;
    EXPECT_EQ(cfg::save_settings(fill_sample, qpath(dir.path() / "no" / "config.txt")), "config.txt kaydedilemedi");
    EXPECT_TRUE(log.contains("[CFG] cannot write"));
}

TEST(ConfigFile, LoadOutcomes) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "config.txt";
    int applied = 0;
    cfg::Document seen;
    auto apply = [&](const cfg::Document& doc) {
        ++applied;
        seen = doc;
    };

    EXPECT_EQ(cfg::load_settings(apply, qpath(file)), "config.txt bulunamadi");
    EXPECT_EQ(applied, 0);

    spit(file, "[main]\r\nhp_pot_chk = False\r\n\r\n");
    EXPECT_EQ(cfg::load_settings(apply, qpath(file)), "Ayarlar yuklendi ✓");
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(seen.section("main")->get("hp_pot_chk"), "False");
    EXPECT_FALSE(seen.has_section("items"));

    spit(file, "[main]\r\nhp_pot_chk = True\r\nnot a key line\r\n");
    {
        logging::LogCapture log;
        EXPECT_EQ(cfg::load_settings(apply, qpath(file)), "config.txt okunamadi");
        EXPECT_TRUE(log.contains("[CFG] config.txt line 3")) << log.text();
    }
    EXPECT_EQ(applied, 1) << "nothing of a broken file is applied";

    fs::remove(file);
    fs::create_directory(file);
    {
        logging::LogCapture log;
        EXPECT_EQ(cfg::load_settings(apply, qpath(file)), "config.txt okunamadi") << "a folder of that name";
    }
    EXPECT_EQ(applied, 1);

    // A FIFO of that name would block an ordinary open until a writer came.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    {
        logging::LogCapture log;
        EXPECT_EQ(cfg::load_settings(apply, qpath(file)), "config.txt okunamadi") << "a FIFO of that name";
        EXPECT_TRUE(log.contains("not a regular file")) << log.text();
    }
    EXPECT_EQ(applied, 1);
}

// A side panel that cannot be made: one line, no panel, and the load goes on.
TEST(ConfigFile, ASidePanelThatCannotBeMadeIsLoggedAndLeftOut) {
    int made = 0;
    int existing = 0;
    logging::LogCapture log;
    const auto make = [&]() -> int& {
        ++made;
        return made;
    };
    EXPECT_EQ(cfg::panel_for_load(&existing, "pro_panel", make), &existing);
    EXPECT_EQ(made, 0) << "a panel that exists is not made again";
    EXPECT_EQ(cfg::panel_for_load<int>(nullptr, "pro_panel", []() -> int& { throw std::runtime_error("no screen"); }),
              nullptr);
    EXPECT_EQ(log.text(), "[CFG] pro_panel oluşturulamadı: no screen\n");
}

TEST(ConfigFile, WrittenFileReadsBackIntoTheSameDocument) {
    testsupport::TempDir dir;
    const QString file = qpath(dir.path() / "config.txt");
    cfg::Document doc;
    fill_sample(doc);
    doc.section("items")->set("caption", "a = b ; #c %d");
    cfg::write_config_file(file, doc);
    const auto back = cfg::read_config_file(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->to_bytes(), doc.to_bytes());
    EXPECT_FALSE(cfg::read_config_file(file + ".missing"));
}
