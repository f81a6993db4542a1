// The test helpers themselves: what they hand to the tests that remove it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_kukaku.h"
#include "scratch.h"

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

// A scratch directory goes with all it holds when its holder does, and
// nothing outside it goes: not what its links point at, not under a TMPDIR
// whose name a shell would take apart.
TEST(Scratch, GoesWithAllItHoldsAndNothingOutside) {
    Scratch base;
    const std::string tmp = base.file("it's a $dir"), outside = base.file("kept");
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    std::ofstream(outside) << "x";
    const char* was = std::getenv("TMPDIR");
    const std::string saved = was ? was : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string made;
    {
        Scratch s;
        if (was)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
        made = s.dir;
        ASSERT_EQ(made.rfind(tmp + "/", 0), 0u) << made;
        std::filesystem::create_directories(s.file("a/b"));
        std::ofstream(s.file("a/b/c")) << "y";
        ASSERT_EQ(::mkfifo(s.file("fifo").c_str(), 0644), 0);
        std::filesystem::create_symlink(outside, s.file("link"));
        std::filesystem::create_directory_symlink(base.dir, s.file("up"));
    }
    EXPECT_FALSE(std::filesystem::exists(made)) << made;
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::is_directory(tmp));
}
