// Lines, messages, yes/no and line input.
#include "kukaku/ui/messages.h"

#include <cstring>

#include "machine_fixture.h"

class MessagesTest : public MachineTest {};

TEST_F(MessagesTest, ShowMessagePaintsItsRowYellowEvenAfterScrolling) {
    m->console().setCursor(5, 24);
    m->console().writeString("old");
    showMessage("hello");
    EXPECT_EQ(cursorRowNow(), 24);
    EXPECT_EQ(row(23), "hello");  // blanked first, so "old" is gone
    for (int c = 0; c < 5; ++c) EXPECT_EQ(attr(c, 23), 0xC1);
    EXPECT_EQ(attr(5, 23), 0xE1);
}

TEST_F(MessagesTest, ShowMessageOfNothingPrintsNothing) {
    m->console().writeString("keep");
    showMessage("");
    EXPECT_EQ(row(0), "keep");
    EXPECT_EQ(cursorRowNow(), 0);
    EXPECT_EQ(m->console().column(), 4);
}

TEST_F(MessagesTest, ShowMessagePaintsAtMostOneRow) {
    std::string text(100, 'm');
    showMessage(text.c_str());
    // 100 bytes take rows 0 and 1; 80 cells of the row above the cursor
    // are painted, and nothing beyond.
    EXPECT_EQ(cursorRowNow(), 2);
    EXPECT_EQ(row(1), std::string(20, 'm'));
    for (int c = 0; c < 80; ++c) EXPECT_EQ(attr(c, 1), 0xC1);
    EXPECT_EQ(attr(0, 0), 0xE1);
    EXPECT_EQ(attr(0, 2), 0xE1);
}

TEST_F(MessagesTest, AskYesNoIgnoresOtherKeysAndEchoesTheAnswer) {
    struct Case {
        const char* keys;
        int16_t answer;
        const char* echo;
    } cases[] = {
        {"x ENTER y", 1, u8"はい"}, {"Y", 1, u8"はい"},  {"n", 0, u8"いいえ"},
        {"N", 0, u8"いいえ"},        {"ESC", 0, u8"いいえ"}, {"x SPACE", 0, u8"いいえ"},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), c.keys);
        EXPECT_EQ(askYesNo(), c.answer) << c.keys;
        EXPECT_EQ(row(0), c.echo) << c.keys;
        EXPECT_EQ(cursorRowNow(), 1);
    }
}

TEST_F(MessagesTest, NumberInput) {
    struct Case {
        const char* keys;
        uint32_t hex;
        int32_t decimal;
    } cases[] = {
        {"\"xyz\" ENTER", 0, 0},          {"\"1f\" ENTER", 0x1F, 1},
        {"\"ab0g\" ENTER", 0xAB0, 0},     {"\" -12\" ENTER", 0, -12},
        {"\"abc\" ENTER", 0xABC, 0},      {"\"+42\" ENTER", 0, 42},
        {"ENTER", 0, 0},                  {"\"FFFFFFFF\" ENTER", 0xFFFFFFFFu, 0},
        {"TAB \"7\" ENTER", 0, 7},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), c.keys);
        EXPECT_EQ(inputHex("==>"), c.hex) << c.keys;
        boot(machine::MachineConfig(), c.keys);
        EXPECT_EQ(inputDecimal("==> "), c.decimal) << c.keys;
    }
}

TEST_F(MessagesTest, WhatALineHasBeyondThePromptsTakeIsDropped) {
    // Left in the stream, the rest would answer the next prompt unasked: after
    // a 16-character name even its bare line end would, as an empty number.
    struct Case {
        const char* keys;
        bool name;  // first prompt: the name, else a number
    } cases[] = {
        {"\"123456789A\" ENTER \"5\" ENTER", false},
        {"\"12345678\" ENTER \"5\" ENTER", false},
        {"\"0123456789ABCDEF\" ENTER \"5\" ENTER", true},
        {"\"0123456789ABCDEFXYZ\" ENTER \"5\" ENTER", true},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), c.keys);
        if (c.name)
            EXPECT_EQ(std::string(inputPartitionName(), 16), "0123456789ABCDEF");
        else
            EXPECT_EQ(inputHex("==>"), 0x12345678u);
        EXPECT_EQ(inputHex("==>"), 5u) << c.keys;
    }
}

TEST_F(MessagesTest, PartitionNameInput) {
    char defaultName[17];
    std::memcpy(defaultName, "MS-DOS 6.20     ", 17);
    struct Case {
        const char* keys;
        const char* name;
    } cases[] = {
        {"\"ABC\" ENTER", "ABC             "},
        {"ENTER", defaultName},
        {"\"A\" TAB \"B\" ENTER", "A_B             "},
        {"\"0123456789ABCDEFGH\" ENTER", "0123456789ABCDEF"},
        {u8"\"領域\" ENTER", "\x97\xCC\x88\xE6            "},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), c.keys);
        const char* name = inputPartitionName();
        EXPECT_EQ(std::string(name, 16), std::string(c.name)) << c.keys;
    }
    // The prompt stands between the brackets of the field.
    boot(machine::MachineConfig(), "\"X\" ENTER");
    inputPartitionName();
    EXPECT_EQ(row(0).find(u8"領域名を入力してください==[X"), 0u);
    EXPECT_EQ(code(43, 0), ']');
}

TEST_F(MessagesTest, PartitionNameDefaultFollowsTheDosVersion) {
    machine::MachineConfig c;
    c.dosMajor = 5;
    c.dosMinor = 0;
    boot(c, "ENTER");
    EXPECT_EQ(std::string(inputPartitionName(), 16), "MS-DOS 5.0      ");
}
