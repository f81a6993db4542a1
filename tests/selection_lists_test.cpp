// Framed lists and command bars: frames, colours, the cursor and the keys.
#include "kukaku/ui/selection_lists.h"

#include <cstring>
#include <string>
#include <vector>

#include "bootarea/settings_block.h"
#include "machine_fixture.h"

namespace {
const char HEADER[] =
    "+---LIST---------------------------------------------------------------------+";
const char PROMPT[] =
    "+---CHOOSE-------------------------------------------------------------------+";
// The message is 21 characters long with its trailing blanks, and the test of the empty list
// counts on that length for the coloured columns.
const char EMPTY[] = "    nothing here.    ";
const ListDescriptor WITH_ALL = {HEADER, PROMPT, EMPTY};

// Pads to 73 columns. The text must not be longer than that, because the unsigned subtraction
// would wrap round to a huge count; "row 0" gets 68 blanks.
std::string rowText(int i) {
    std::string t = "row " + std::to_string(i);
    return t + std::string(73 - t.size(), ' ');
}
}  // namespace

// Builds the argument arrays for showFramedList from a row count and a set of disabled indices.
// The cases find the frame afterwards from where the cursor stopped.
class SelectionListTest : public MachineTest {
protected:
    // count rows "row i", 73 columns each; disabled lists the indices.
    int16_t list(uint16_t count, std::vector<uint16_t> disabled, uint16_t mode,
                 const ListDescriptor& d = WITH_ALL) {
        texts.clear();
        for (int i = 0; i < count; ++i) texts.push_back(rowText(i));
        // Pointers are taken only once every text is in place, since a growing vector moves its
        // strings and would leave earlier pointers dangling.
        pointers.clear();
        for (const std::string& t : texts) pointers.push_back(t.c_str());
        // The extra element keeps flags.data() pointing at a real zero even when count is 0.
        flags.assign(count + 1u, 0);
        for (uint16_t i : disabled) flags[i] = 1;
        return showFramedList(count, pointers.data(), flags.data(), mode, &d);
    }
    // Row of the header of a list whose frame ends just above the cursor.
    int headerRow(int count) { return cursorRowNow() - count - 2; }

    // Owns the characters that pointers refers to, so the two must be refilled together.
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    std::vector<uint16_t> flags;
};

TEST_F(SelectionListTest, NoRowsPrintsOnlyTheYellowEmptyMessage) {
    // -6 means there was nothing to choose, as distinct from the -1 of ESC or a display-only list.
    EXPECT_EQ(list(0, {}, 0), -6);
    EXPECT_EQ(cursorRowNow(), 1);
    EXPECT_EQ(row(0), "    nothing here.");
    // The yellow covers as many columns as the message has characters, 21, but runs from column 2
    // to 22, so columns 0 and 1 keep the normal colour.
    for (int c = 0; c < 2; ++c) EXPECT_EQ(attr(c, 0), 0xE1) << c;
    for (int c = 2; c < 23; ++c) EXPECT_EQ(attr(c, 0), 0xC1) << c;
    EXPECT_EQ(attr(23, 0), 0xE1);
}

TEST_F(SelectionListTest, DisplayOnlyListIsFramedWithTheStyleCharacters) {
    EXPECT_EQ(list(3, {}, LIST_DISPLAY_ONLY), -1);  // no key is read: the script is empty
    // Header on row 0, three items on rows 1 to 3 and the bottom line on row 4 leave the cursor on
    // row 5.
    ASSERT_EQ(cursorRowNow(), 5);
    // Header: corners and lines, the word stays.
    EXPECT_EQ(code(0, 0), 0x98);
    EXPECT_EQ(code(1, 0), 0x95);
    EXPECT_EQ(code(4, 0), 'L');
    EXPECT_EQ(code(76, 0), 0x95);
    EXPECT_EQ(code(77, 0), 0x99);
    EXPECT_EQ(code(78, 0), 0x20);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(code(0, r), 0x96);
        EXPECT_EQ(code(1, r), ' ');
        EXPECT_EQ(code(2, r), 'r');
        // Item text starts at column 2, so the digit after "row " is at column 6; screen row r
        // shows item r - 1.
        EXPECT_EQ(code(6, r), '0' + (r - 1));
        EXPECT_EQ(code(76, r), ' ');
        EXPECT_EQ(code(77, r), 0x96);
        for (int c = 0; c < 78; ++c) ASSERT_EQ(attr(c, r), 0xE1) << c;
    }
    EXPECT_EQ(code(0, 4), 0x9A);
    for (int c = 1; c < 77; ++c) ASSERT_EQ(code(c, 4), 0x95) << c;
    EXPECT_EQ(code(77, 4), 0x9B);
    EXPECT_EQ(row(4).find("CHOOSE"), std::string::npos);  // display-only: no prompt
}

TEST_F(SelectionListTest, FrameColourFollowsTheRowCount) {
    // The counts sit on both sides of each colour change: 15/16, 17/18 and 19/20. The longest list
    // takes 22 + 2 = 24 rows, which leaves the last of the 25 for the cursor.
    struct Case {
        uint16_t count;
        uint8_t frame;
    } cases[] = {{15, 0xE1}, {16, 0x81}, {17, 0x81}, {18, 0x61}, {19, 0x61}, {20, 0x41}, {22, 0x41}};
    for (const Case& c : cases) {
        boot();
        list(c.count, {}, LIST_DISPLAY_ONLY);
        int top = headerRow(c.count);
        EXPECT_EQ(attr(0, top), c.frame) << c.count;
        EXPECT_EQ(attr(77, top + 1), c.frame) << c.count;
        EXPECT_EQ(attr(40, cursorRowNow() - 1), c.frame) << c.count;
        EXPECT_EQ(attr(40, top + 1), 0xE1) << c.count;  // rows keep the item colour
    }
}

TEST_F(SelectionListTest, AllRowsDisabledShowsFrameThenMessageWithoutWaiting) {
    EXPECT_EQ(list(2, {0, 1}, 0), -6);
    // One header, two items, the bottom line and the message take rows 0 to 4.
    EXPECT_EQ(cursorRowNow(), 5);
    EXPECT_EQ(code(0, 3), 0x9A);  // plain bottom line, not the prompt
    EXPECT_EQ(row(3).find("CHOOSE"), std::string::npos);
    EXPECT_EQ(row(4), "    nothing here.");
    for (int r = 1; r <= 2; ++r) {
        // The item colour runs from column 2 to 75, one column past the 73 characters of text;
        // column 76 already has the frame's colour.
        EXPECT_EQ(attr(2, r), 0x21);
        EXPECT_EQ(attr(75, r), 0x21);
        EXPECT_EQ(attr(76, r), 0xE1);
    }
}

TEST_F(SelectionListTest, ChoosingAmongNoRowsLooksAtNoFlagAndReadsNoKey) {
    boot(machine::MachineConfig(), "ENTER");
    m->console().setCursor(0, 10);
    // The null flag pointer makes a read of a flag fail at once, and the waiting ENTER would give
    // a loop that read keys a row to return instead of -1.
    EXPECT_EQ(selectListRow(0, nullptr), -1);
    EXPECT_EQ(cursorRowNow(), 10);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(attr(10, r), 0xE1) << r;
}

TEST_F(SelectionListTest, CursorSkipsDisabledRowsAndWraps) {
    // Rows 0 and 4 disabled: the cursor starts on row 1; up wraps to row 3,
    // down from row 3 wraps back to row 1.
    struct Case {
        const char* keys;
        int16_t chosen;
    } cases[] = {
        {"ENTER", 1},          {"UP ENTER", 3},         {"UP DOWN ENTER", 1},
        {"DOWN DOWN ENTER", 3}, {"DOWN DOWN DOWN ENTER", 1}, {"x DOWN ENTER", 2},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), c.keys);
        EXPECT_EQ(list(5, {0, 4}, 0), c.chosen) << c.keys;
        int top = headerRow(5);
        for (int i = 0; i < 5; ++i) {
            // Enabled rows that the cursor merely passed must be back in the normal colour; the
            // chosen one alone keeps 0xE5.
            uint8_t want = (i == 0 || i == 4) ? 0x21 : i == c.chosen ? 0xE5 : 0xE1;
            EXPECT_EQ(attr(2, top + 1 + i), want) << c.keys << " row " << i;
            EXPECT_EQ(attr(75, top + 1 + i), want) << c.keys << " row " << i;
        }
        // The prompt is replaced by the plain line; the cursor is below it.
        EXPECT_EQ(code(0, cursorRowNow() - 1), 0x9A) << c.keys;
        EXPECT_EQ(row(cursorRowNow() - 1).find("CHOOSE"), std::string::npos) << c.keys;
        EXPECT_EQ(cursorRowNow(), top + 7) << c.keys;
    }
}

TEST_F(SelectionListTest, EscLeavesNoMarkAndTheListWithoutPromptChoosesUnderThePlainLine) {
    boot(machine::MachineConfig(), "DOWN ESC");
    EXPECT_EQ(list(3, {}, 0), -1);
    // DOWN had moved the cursor to the second item, so its highlight has to be taken off again on
    // ESC.
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(attr(10, r), 0xE1) << r;

    boot(machine::MachineConfig(), "DOWN ENTER");
    ListDescriptor noPrompt = {HEADER, nullptr, EMPTY};
    EXPECT_EQ(list(3, {}, 0, noPrompt), 1);
    EXPECT_EQ(attr(10, 2), 0xE5);
    EXPECT_EQ(code(0, 4), 0x9A);
}

TEST_F(SelectionListTest, ColoursAndCornersComeFromTheDisplayStyleRecord) {
    uint8_t saved[DISPLAY_STYLE_BYTES];
    // The record is global and shared with the other tests, so it is put back straight after the
    // list is drawn, before any check; the screen keeps what was drawn.
    std::memcpy(saved, displayStyleRecord, sizeof saved);
    // Fields follow the first 4 bytes at 2 bytes each, so field 1 is at 4 + 2 * 1 = 6. Only the
    // first byte of the pair is changed.
    auto set = [](DisplayStyleField f, uint8_t v) { displayStyleRecord[4 + 2 * f] = v; };
    set(STYLE_FRAME_ATTRIBUTE, 0xA1);
    set(STYLE_CHOSEN_ATTRIBUTE, 0x45);
    set(STYLE_DISABLED_ATTRIBUTE, 0x61);
    set(STYLE_CORNER_TOP_LEFT, 0x9C);
    set(STYLE_CORNER_TOP_RIGHT, 0x9D);
    set(STYLE_CORNER_BOTTOM_LEFT, 0x9E);
    set(STYLE_CORNER_BOTTOM_RIGHT, 0x9F);
    boot(machine::MachineConfig(), "ENTER");
    // With row 0 disabled and row 1 chosen, one list shows the frame, disabled and chosen colours
    // together.
    int16_t chosen = list(2, {0}, 0);
    std::memcpy(displayStyleRecord, saved, sizeof saved);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(code(0, 0), 0x9C);
    EXPECT_EQ(code(77, 0), 0x9D);
    EXPECT_EQ(code(0, 3), 0x9E);
    EXPECT_EQ(code(77, 3), 0x9F);
    EXPECT_EQ(attr(0, 0), 0xA1);
    EXPECT_EQ(attr(2, 1), 0x61);
    EXPECT_EQ(attr(2, 2), 0x45);
}

class BarTest : public MachineTest {
protected:
    int16_t bar(const char* keys) {
        boot(machine::MachineConfig(), keys);
        // Puts the cursor at the start of row 2 over existing text, so leftovers between or after
        // the items would show in the row comparison.
        m->console().writeString("\r\n\r\nold text on the bar row\r");
        static const char* const ITEMS[] = {"AA", "BBBB", "C", "DDD", "EE"};
        return selectFromBar(5, ITEMS);
    }
    // Item starts: 1, then each 3 columns after the end of the one before.
    const int start[5] = {1, 6, 13, 17, 23};
    // Has to match ITEMS and start: each start is the previous start plus its width plus 3, as in
    // 1 + 2 + 3 = 6 and 6 + 4 + 3 = 13.
    const int width[5] = {2, 4, 1, 3, 2};
    void expectOnly(int item, uint8_t attribute, const char* keys) {
        for (int c = 0; c < 80; ++c) {
            // Testing item first keeps -1, for no marked item, from indexing the arrays. Item 1
            // covers columns 6 to 9.
            bool inside = item >= 0 && c >= start[item] && c < start[item] + width[item];
            EXPECT_EQ(attr(c, 2), inside ? attribute : 0xE1) << keys << " col " << c;
        }
    }
};

TEST_F(BarTest, ItemsAreLaidOutWithOneBlankBeforeAndTwoAfter) {
    // ENTER alone returns 1, so the bar starts on its second item, not its first.
    EXPECT_EQ(bar("ENTER"), 1);
    EXPECT_EQ(row(2), " AA   BBBB   C   DDD   EE");
    EXPECT_EQ(cursorRowNow(), 2);
    EXPECT_EQ(m->console().column(), 0);
    expectOnly(1, 0xA5, "ENTER");
}

// Unlike the list, the bar does not wrap: five RIGHTs go 1, 2, 3, 4, 4, 4. Other keys, UP and DOWN
// among them, leave the choice alone.
TEST_F(BarTest, LeftAndRightStopAtTheEndsAndEnterLeavesTheChoiceCyan) {
    struct Case {
        const char* keys;
        int16_t chosen;
    } cases[] = {
        {"LEFT ENTER", 0},  {"LEFT LEFT LEFT ENTER", 0},         {"RIGHT ENTER", 2},
        {"RIGHT RIGHT RIGHT RIGHT RIGHT ENTER", 4}, {"x UP DOWN ENTER", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bar(c.keys), c.chosen) << c.keys;
        expectOnly(c.chosen, 0xA5, c.keys);
    }
}

TEST_F(BarTest, EscLeavesNoMark) {
    EXPECT_EQ(bar("RIGHT ESC"), -1);
    expectOnly(-1, 0, "RIGHT ESC");
}
