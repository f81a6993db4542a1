// The test helpers themselves: what they hand to the tests that remove it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_kukaku.h"

TEST(ScratchDir, IsAlwaysAFreshDirectoryOrTheTestEnds) {
    std::string a = scratchDir(), b = scratchDir();
    EXPECT_NE(a, b);
    for (const std::string& d : {a, b}) {
        EXPECT_TRUE(std::filesystem::is_directory(d)) << d;
        EXPECT_TRUE(std::filesystem::is_empty(d)) << d;
        EXPECT_NE(std::filesystem::canonical(d), std::filesystem::canonical("/tmp")) << d;
        std::filesystem::remove(d);
    }
    // A TMPDIR where nothing can be made (missing, or a file): no directory
    // to hand back, so nothing a caller could remove by mistake.
    std::string file = a + ".file";
    { FILE* f = std::fopen(file.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    for (const std::string& tmp : {std::string("/nonexistent-kukaku-tmp"), file}) {
        EXPECT_DEATH(
            {
                setenv("TMPDIR", tmp.c_str(), 1);
                scratchDir();
            },
            "scratchDir: cannot make")
            << tmp;
    }
    std::filesystem::remove(file);
}
