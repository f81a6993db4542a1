// The screen captures in the documentation show what the terminal shows:
// no text whose attribute hides it, and each double-byte character that
// the terminal gives one column followed by the blank that fills its
// second cell.  Every capture line without a figure in it (the frames,
// bars and prompts, which no disk changes) is a row of one of the screens
// below, as the terminal shows it.
#include <clocale>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "disk_images.h"
#include "host/front_ends/terminal_cells.h"
#include "key_paths.h"
#include "kukaku/control/startup.h"

namespace {
namespace fs = std::filesystem;

// Capture lines: the lines of indented code blocks (indented lines after a
// blank one) in README.md and in the Markdown files under docs/ that hold
// text beyond ASCII, without their four blanks of indentation.
std::vector<std::pair<std::string, std::string>> captureLines() {
    std::vector<fs::path> files = {fs::path(KUKAKU_SOURCE_DIR) / "README.md"};
    for (const auto& e : fs::recursive_directory_iterator(fs::path(KUKAKU_SOURCE_DIR) / "docs"))
        if (e.path().extension() == ".md") files.push_back(e.path());
    std::vector<std::pair<std::string, std::string>> lines;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        bool inBlock = false, afterBlank = true;  // a code block follows a blank line
        for (std::string line; std::getline(in, line);) {
            inBlock = line.rfind("    ", 0) == 0 && (inBlock || afterBlank);
            afterBlank = line.find_first_not_of(' ') == std::string::npos;
            if (!inBlock) continue;
            bool wide = false;
            for (unsigned char c : line) wide = wide || c >= 0x80;
            if (!wide) continue;
            line.erase(0, 4);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.emplace_back(file.filename().string(), line);
        }
    }
    return lines;
}

bool hasDigit(const std::string& s) {
    for (char c : s)
        if (c >= '0' && c <= '9') return true;
    return false;
}
}  // namespace

class ScreenCaptures : public DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        saved_ = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override {
        std::setlocale(LC_CTYPE, saved_.c_str());
        DiskTest::TearDown();
    }
    // The program run with the keys until they run out: the screen then,
    // each row as the terminal shows it and as the text VRAM holds it.
    void screenAfter(const std::string& keys) {
        boot(machine::MachineConfig(), keys);
        resetProgramState();
        // Two partitions on cylinders 1-39, a free block behind them.
        attach(0x80, machine::ImageFormat::Raw, chs(100, 8, 17, 512), pc98TwoPartitionStart());
        attach(0xA0, machine::ImageFormat::Raw, chs(20, 16, 63, 512), pcatThreePartitionStart());
        m->setBootDevice(0x80);
        m->assignDosDrives();
        EXPECT_EQ(exitStatusOf([] { kukakuMain(); }), machine::SCRIPT_EXHAUSTED_STATUS) << keys;
        for (int r = 0; r < 25; ++r) {
            shown.insert(machine::shownRowText(m->console(), r));
            std::string held = row(r);
            if (held != machine::shownRowText(m->console(), r)) differing.insert(held);
        }
    }
    std::set<std::string> shown;      // every row of every screen, as the terminal shows it
    std::set<std::string> differing;  // rows whose VRAM text the terminal shows otherwise
    std::string saved_;
};

TEST_F(ScreenCaptures, ShowWhatTheTerminalShows) {
    using namespace key_path;
    for (const std::string& keys : {std::string(), FIRST_DRIVE, FREE_BLOCKS, STATE_BAR, VOLUME_BAR, INITIALISE})
        screenAfter(keys);
    std::vector<std::pair<std::string, std::string>> lines = captureLines();
    ASSERT_FALSE(lines.empty());
    size_t fixed = 0;
    for (const auto& [file, line] : lines) {
        EXPECT_FALSE(differing.count(line)) << file << " shows the text VRAM, not the terminal: " << line;
        if (hasDigit(line)) continue;
        ++fixed;
        EXPECT_TRUE(shown.count(line)) << file << " shows a row no screen has: " << line;
    }
    EXPECT_GT(fixed, 10u);
}
