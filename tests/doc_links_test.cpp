// The links of the README and the user's guide lead somewhere: every
// relative link names a file of the source tree, and an anchor after it a
// heading of that file, as GitHub makes its anchors; every chapter of the
// guide is linked from the README.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "scratch.h"

namespace {
namespace fs = std::filesystem;

const fs::path SOURCE = KUKAKU_SOURCE_DIR;

std::vector<std::string> fileLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// GitHub's anchor for a heading: lower case, everything but letters,
// digits, blanks, hyphens and underscores dropped (bytes beyond ASCII
// kept), blanks as hyphens; a repeated anchor gets -1, -2, ...
std::set<std::string> anchorsOf(const fs::path& file) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    for (const std::string& line : fileLines(file)) {
        size_t hashes = line.find_first_not_of('#');
        if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
        std::string slug;
        for (unsigned char c : line.substr(hashes + 1)) {
            if (c >= 'A' && c <= 'Z') slug += char(c - 'A' + 'a');
            else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) slug += char(c);
            else if (c == ' ') slug += '-';
        }
        int n = seen[slug]++;
        anchors.insert(n ? slug + "-" + std::to_string(n) : slug);
    }
    return anchors;
}

struct Link {
    fs::path file;
    std::string target;
};

// The link targets of a Markdown file, outside its code blocks (indented
// lines after a blank one; an indented line after text goes on a list item).
std::vector<Link> linksOf(const fs::path& file) {
    std::string prose;
    bool inBlock = false, afterBlank = true;
    for (const std::string& line : fileLines(file)) {
        inBlock = line.rfind("    ", 0) == 0 && (inBlock || afterBlank);
        afterBlank = line.find_first_not_of(' ') == std::string::npos;
        if (!inBlock) prose += line + "\n";
    }
    static const std::regex link(R"(\]\(([^()\s]+)\))");
    std::vector<Link> out;
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), link); it != std::sregex_iterator(); ++it)
        out.push_back({file, (*it)[1].str()});
    return out;
}

std::vector<fs::path> chapters() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(SOURCE / "docs" / "guide"))
        if (e.path().extension() == ".md") files.push_back(e.path());
    return files;
}

// Why a link leads nowhere, or "" when it leads to what it names.
std::string brokenBecause(const Link& link) {
    const std::string& t = link.target;
    if (t.find("://") != std::string::npos || t.rfind("mailto:", 0) == 0) return "";
    size_t hash = t.find('#');
    fs::path target = hash == 0 ? link.file : link.file.parent_path() / t.substr(0, hash);
    if (!fs::exists(target)) return "no file " + target.lexically_normal().string();
    if (hash == std::string::npos) return "";
    if (target.extension() != ".md") return "an anchor into a file that is not Markdown";
    std::string anchor = t.substr(hash + 1);
    return anchorsOf(target).count(anchor) ? "" : "no heading of " + target.filename().string() + " has the anchor #" + anchor;
}
}  // namespace

TEST(DocLinks, RelativeLinksLeadToFilesAndHeadings) {
    size_t checked = 0;
    std::vector<fs::path> files = chapters();
    files.push_back(SOURCE / "README.md");
    for (const fs::path& file : files) {
        for (const Link& link : linksOf(file)) {
            EXPECT_EQ(brokenBecause(link), "") << file.filename() << ": (" << link.target << ")";
            ++checked;
        }
    }
    EXPECT_GT(checked, 20u);
}

TEST(DocLinks, TheReadmeLinksEveryChapter) {
    std::set<std::string> linked;
    for (const Link& link : linksOf(SOURCE / "README.md"))
        linked.insert(fs::path(link.target.substr(0, link.target.find('#'))).lexically_normal().string());
    size_t found = 0;
    for (const fs::path& file : chapters()) {
        EXPECT_TRUE(linked.count("docs/guide/" + file.filename().string())) << file.filename() << " is not linked from the README";
        ++found;
    }
    EXPECT_GE(found, 10u);
}

// The anchors as GitHub makes them, and links that must be found broken.
TEST(DocLinks, AnchorsAndBrokenLinks) {
    Scratch s;
    fs::path dir = s.dir;
    std::ofstream(dir / "a.md") << "# Title\n\n## KUKAKU.EXE (`--exe`)\n\n## Undo (`--backup` and `--restore`)\n\n"
                                   "## User's guide\n\n### Booting a PC-98 disk\n\n#### Booting a PC-98 disk\n\n"
                                   "    # not a heading\n\n#not one either\n";
    std::set<std::string> anchors = anchorsOf(dir / "a.md");
    EXPECT_EQ(anchors, (std::set<std::string>{"title", "kukakuexe---exe", "undo---backup-and---restore", "users-guide",
                                              "booting-a-pc-98-disk", "booting-a-pc-98-disk-1"}));
    std::ofstream(dir / "b.md") << "[a](a.md) [t](a.md#title) [x](#x)\n[gone](c.md) [`code\nacross`](a.md#nothing) "
                                   "[web](https://example.org/x#y)\n\n    [in code](nowhere.md)\n\n- a list item that goes\n    on to a [link](d.md)\n";
    std::vector<Link> links = linksOf(dir / "b.md");
    std::vector<std::string> broken;
    for (const Link& link : links)
        if (!brokenBecause(link).empty()) broken.push_back(link.target);
    EXPECT_EQ(links.size(), 7u);
    EXPECT_EQ(broken, (std::vector<std::string>{"#x", "c.md", "a.md#nothing", "d.md"}));
}
