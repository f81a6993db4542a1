// The description language of kukaku --apply: the forms a line may take
// that the runs on images do not all go through, and the malformed lines
// with the number of the line named.
#include <gtest/gtest.h>

#include "host/tasks/description_language.h"

namespace {
using machine::DescriptionStep;
using machine::SizeKind;
using machine::StepKind;

DescriptionStep only(const std::string& text) {
    std::vector<DescriptionStep> steps;
    int line = -1;
    std::string error;
    EXPECT_TRUE(machine::parseDescription(text, steps, line, error)) << text << ": " << error;
    EXPECT_EQ(steps.size(), 1u) << text;
    return steps.empty() ? DescriptionStep() : steps[0];
}

TEST(DescriptionLanguage, SizesNumbersAndNames) {
    struct Size {
        const char* line;
        SizeKind kind;
        uint32_t size;
    } sizes[] = {
        {"create 100", SizeKind::Mebibytes, 100},   {"create 100mib", SizeKind::Mebibytes, 100},
        {"create 2GiB", SizeKind::Mebibytes, 2048}, {"create 3g", SizeKind::Mebibytes, 3072},
        {"create 100%", SizeKind::PercentOfDisk, 100}, {"create REST", SizeKind::RestOfBlock, 0},
    };
    for (const Size& c : sizes) {
        DescriptionStep s = only(c.line);
        EXPECT_EQ(int(s.sizeKind), int(c.kind)) << c.line;
        EXPECT_EQ(s.size, c.size) << c.line;
    }
    EXPECT_EQ(only("drive a0h").daua, 0xA0);
    EXPECT_EQ(only("signature 0x00C0FFEE").value, 0xC0FFEEu);
    EXPECT_EQ(only("fsid 3 e1h").value, 0xE1u);
    // A '#' inside quotes is part of the name; a CR line end is dropped.
    DescriptionStep named = only("create 20MiB name=\"No. #1\" start=12 fs=fat16 # the first\r\n");
    EXPECT_EQ(named.name, "No. #1");
    EXPECT_TRUE(named.startGiven);
    EXPECT_EQ(named.startCylinder, 12u);
    // Sixteen bytes of Shift-JIS are the most a name holds.
    EXPECT_EQ(only(u8"rename 0 データ領域ＡＢＣ").name.size(), 16u);
    EXPECT_FALSE(only("active 2 off").on);
    // The word that lets init and create go over what the disk holds, in
    // any case and among create's options in any place.
    EXPECT_TRUE(only("init pc98 FORCE").force);
    EXPECT_FALSE(only("init pc98").force);
    EXPECT_TRUE(only("create rest force name=DATA").force);
    // A byte-order mark before the first line is not part of it.
    EXPECT_EQ(int(only("\xEF\xBB\xBFipl\n").kind), int(StepKind::Ipl));
    // Inside quotes \" is a quote and \\ a backslash; other backslashes stay.
    EXPECT_EQ(only(R"(rename 0 "A \"B\" \\ C:\D")").name, R"(A "B" \ C:\D)");
}

// Raw input shown in a message: control bytes and bytes that are not UTF-8
// as \xNN, UTF-8 text as it is, and a long word cut short.
TEST(DescriptionLanguage, MessagesShowRawInputSafely) {
    struct Shown {
        std::string text;
        std::string shown;
    } cases[] = {
        {std::string("format\0\x1B[2J", 11), "unknown command 'format\\x00\\x1B[2J'"},
        {"init \xFF\xC2\x85pc98", "init takes pc98, pcat or unused, not '\\xFF\\xC2\\x85pc98'"},
        // A lead byte past F4h with two continuations is no UTF-8 (a
        // Shift-JIS pair and a half-width kana, say).
        {"init \xFA\x9F\xB1", "not '\\xFA\\x9F\\xB1'"},
        {u8"fsid 1 ９９", u8"two hexadecimal digits, not '９９'"},
        {"release " + std::string(100, '7'), "'" + std::string(60, '7') + "...' is not a partition number"},
    };
    for (const Shown& c : cases) {
        std::vector<DescriptionStep> steps;
        int line = 0;
        std::string error;
        EXPECT_FALSE(machine::parseDescription(c.text, steps, line, error));
        EXPECT_NE(error.find(c.shown), std::string::npos) << error;
        for (unsigned char b : error) EXPECT_GE(b, 0x20) << error;
    }
}

TEST(DescriptionLanguage, MalformedLinesAreNamed) {
    struct Bad {
        const char* text;
        int line;
        const char* reason;
    } cases[] = {
        {"ipl\n\n  # nothing\ncreate", 4, "usage: create SIZE"},
        {"create 0", 1, "a size of 0 makes no partition"},
        {"create 101%", 1, "from 1% to 100%"},
        {"create 5.5MiB", 1, "is not a size"},
        {"create 5MiB fs=fat12", 1, "fs= takes fat16, fat32 or ntfs"},
        {"create 5MiB name=A name=B", 1, "name= is given twice"},
        {"create 5MiB size=5", 1, "is not an option of create"},
        {"rename 1 \"open", 1, "a quote is not closed"},
        {u8"rename 1 データ領域ＡＢＣＤ", 1, "is 18 bytes in Shift-JIS"},
        {"release one", 1, "is not a partition number"},
        {"drive 84", 1, "is not the DA/UA of a fixed disk"},
        {"fsid 1 123", 1, "two hexadecimal digits"},
        {"signature FFFFFFFF", 1, "keeping the one there"},
        {"bootable 1 maybe", 1, "usage: bootable N [off]"},
        {"init pc98 now", 1, "usage: init pc98|pcat|unused [force]"},
        {"create 5MiB force Force", 1, "force is given twice"},
        {"format c:", 1, "unknown command 'format'"},
    };
    for (const Bad& c : cases) {
        std::vector<DescriptionStep> steps;
        int line = 0;
        std::string error;
        EXPECT_FALSE(machine::parseDescription(c.text, steps, line, error)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}
}  // namespace
