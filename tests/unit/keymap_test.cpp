// Key names of the Interception client to scan codes.

#include <gtest/gtest.h>

#include "platform/keymap.hpp"

using namespace platform;

TEST(KeyNameToScan, NamesTheProgramSendsGiveTheirScanCodes) {
    struct Case {
        const char* name;
        unsigned scan;
    };
    const Case cases[] = {
        {"a", 30},
        {"q", 16},
        {"z", 44},
        {"r", 19},
        {"0", 11},
        {"1", 2},
        {"9", 10},
        {"f1", 59},
        {"f8", 66},
        {"f10", 68},
        {"f11", 87},
        {"f12", 88},
        {"space", 57},
        {"enter", 28},
        {"escape", 1},
        {"tab", 15},
        {"backspace", 14},
        // not keys of the client: refused with 0
        {"", 0},
        {"A", 0},
        {"f0", 0},
        {"f13", 0},
        {"f1x", 0},
        {"esc", 0},
        {"spacebar", 0},
        {"-", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(key_name_to_scan(c.name), c.scan) << '"' << c.name << '"';
}
