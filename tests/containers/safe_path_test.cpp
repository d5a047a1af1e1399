// SPDX-License-Identifier: MIT
// Safe output paths for names from inside containers: a table of names as
// a volume gives them (UTF-8 from Mac Roman) and the paths they must map to.
#include <gtest/gtest.h>

#include <set>

#include "container_internal.h"

namespace {

using Components = std::vector<std::string>;

struct Case {
    const char *why;
    Components components;
    const char *want;
};

// One volume's entries in order: later names that collide take "~N".
const Case kVolume[] = {
    {"plain", {"Art", "Pic"}, "Art/Pic.png"},
    {"case only, file", {"Art", "PIC"}, "Art/PIC~2.png"},
    {"case only, folder", {"ART", "Pic"}, "ART~2/Pic.png"},
    {"accented case", {"Caf\xc3\xa9"}, "Caf\xc3\xa9.png"},
    {"accented case, upper", {"CAF\xc3\x89"}, "CAF\xc3\x89~2.png"},
    {"slash inside a name", {"a/b"}, "a_b.png"},
    {"colon and backslash", {"a:b\\c"}, "a_b_c.png"},
    {"the mapped name, stored", {"a_b"}, "a_b~2.png"},
    {"dot dot", {"..", ".."}, "__/__.png"},
    {"dot", {"."}, "_.png"},
    {"empty", {""}, "_~2.png"},
    {"control characters", {"ctl\x01\x1f\x7f"}, "ctl___.png"},
    {"device", {"CON"}, "_CON.png"},
    {"device, lower, with extension", {"aux.pic"}, "_aux.pic.png"},
    {"device as a folder", {"nul", "x"}, "_nul/x.png"},
    {"com and lpt", {"COM1"}, "_COM1.png"},
    {"lpt9", {"lpt9.txt"}, "_lpt9.txt.png"},
    {"not a device", {"CONSOLE"}, "CONSOLE.png"},
    {"trailing dot", {"Trail."}, "Trail_.png"},
    {"trailing spaces", {"Trail  "}, "Trail__.png"},
    {"windows forbidden", {"a<b>c|d?e*f\"g"}, "a_b_c_d_e_f_g.png"},
    {"a file at the top", {"Pic"}, "Pic.png"},
    {"a folder named as the file is written", {"Pic.png", "x"}, "Pic.png~2/x.png"},
};

TEST(SafePaths, VolumeTable) {
    std::vector<Components> all;
    for (const Case &c : kVolume)
        all.push_back(c.components);
    const std::vector<std::string> paths = mpf::safePaths(all, ".png");
    ASSERT_EQ(paths.size(), all.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(kVolume[i].why);
        EXPECT_EQ(paths[i], kVolume[i].want);
    }
}

// Whatever the names, every path is relative, inside, distinct under case
// folding, with components of bounded length, and the same each time.
TEST(SafePaths, BoundedDistinctStable) {
    std::vector<Components> all;
    const std::string longName(300, 'x');
    Components deep;
    for (int i = 0; i < 40; ++i)
        deep.push_back("Folder number " + std::to_string(i) + " \xe2\x88\x82");
    deep.push_back("Pic");
    all.push_back(deep);
    deep.back() = "pic";
    all.push_back(deep);
    all.push_back({longName});
    all.push_back({longName + "y"});
    all.push_back({"/etc/passwd"});
    all.push_back({"..", "..", "..", "etc"});
    all.push_back({"C:", "Windows"});
    const std::vector<std::string> first = mpf::safePaths(all, "");
    EXPECT_EQ(first, mpf::safePaths(all, ""));
    std::set<std::string> seen;
    for (const std::string &p : first) {
        SCOPED_TRACE(p);
        EXPECT_LE(p.size(), 250u);
        EXPECT_NE(p[0], '/');
        std::string folded;
        for (const char ch : p)
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(seen.insert(folded).second);
        size_t start = 0;
        for (size_t end; start <= p.size(); start = end + 1) {
            end = p.find('/', start);
            if (end == std::string::npos)
                end = p.size();
            const std::string component = p.substr(start, end - start);
            EXPECT_FALSE(component.empty());
            EXPECT_LE(component.size(), 110u);
            EXPECT_NE(component, "..");
            EXPECT_NE(component.back(), '.');
            EXPECT_EQ(component.find(':'), std::string::npos);
            EXPECT_EQ(component.find('\\'), std::string::npos);
        }
    }
}

// An archive of one name many times over, with names that look like the
// suffixes given among them: each gets the next free suffix. 65,535 of one
// name took minutes when every entry tried every suffix from 2 up.
TEST(SafePaths, ManyOfOneName) {
    std::vector<Components> all;
    all.push_back({"Pic~3"});
    for (int i = 0; i < 65535; ++i)
        all.push_back({i % 2 == 0 ? "Pic" : "PIC"});
    all.push_back({"Pic~2"});
    const std::vector<std::string> paths = mpf::safePaths(all, ".png");
    ASSERT_EQ(paths.size(), all.size());
    EXPECT_EQ(paths[0], "Pic~3.png");
    EXPECT_EQ(paths[1], "Pic.png");
    EXPECT_EQ(paths[2], "PIC~2.png");
    EXPECT_EQ(paths[3], "Pic~4.png"); // ~3 was taken first
    EXPECT_EQ(paths[65535], "Pic~65536.png");
    EXPECT_EQ(paths.back(), "Pic~2~2.png");
    std::set<std::string> seen;
    for (const std::string &p : paths) {
        std::string folded;
        for (const char ch : p)
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(seen.insert(folded).second) << p;
    }
}

TEST(SafePaths, MacRomanToUtf8) {
    std::string all;
    for (int c = 0x20; c < 0x100; ++c)
        if (c != 0x7F)
            all += static_cast<char>(c);
    /* The high half as the system maps it (euro at 0xDB, the Apple logo at
     * 0xF0 in the private use area). */
    const std::string high = "\xc3\x84\xc3\x85\xc3\x87\xc3\x89\xc3\x91\xc3\x96\xc3\x9c\xc3\xa1";
    const std::string utf8 = mpf::macRomanToUtf8(all);
    EXPECT_EQ(utf8.substr(0, 95), all.substr(0, 95));
    EXPECT_EQ(utf8.substr(95, high.size()), high);
    EXPECT_EQ(mpf::macRomanToUtf8("\xdb\xf0\xff"), "\xe2\x82\xac\xef\xa3\xbf\xcb\x87");
}

} // namespace
