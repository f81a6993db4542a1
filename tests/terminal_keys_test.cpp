// The terminal's keys as PC-98 keystrokes, and what reaches the terminal
// when: the text before the bell it goes with, the screen while the disks
// work.
#include <curses.h>  // the KEY_ codes
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "disk_images.h"
#include "host/front_ends/terminal.h"
#include "host/front_ends/terminal_keys.h"
#include "machine/pc98.h"

using machine::Key;
using machine::TerminalInput;
using machine::EscapeSequence;
using machine::translateTerminalInput;

namespace {

struct Case {
    const char* what;
    bool keyCode;
    uint32_t value;
    std::vector<Key> keys;
};

std::string keyText(const std::vector<Key>& keys) {
    std::string s;
    char buf[16];
    for (const Key& k : keys) {
        std::snprintf(buf, sizeof buf, "%02X/%02X ", k.scan, k.ch);
        s += buf;
    }
    return s;
}

}  // namespace

TEST(TerminalKeysTest, KeysBecomeTheirPc98ScanAndCharacterCodes) {
    const Case cases[] = {
        {"up", true, KEY_UP, {{0x3A, 0}}},
        {"left", true, KEY_LEFT, {{0x3B, 0}}},
        {"right", true, KEY_RIGHT, {{0x3C, 0}}},
        {"down", true, KEY_DOWN, {{0x3D, 0}}},
        {"CR", false, '\r', {{0x1C, 0x0D}}},
        {"LF", false, '\n', {{0x1C, 0x0D}}},
        {"keypad enter", true, KEY_ENTER, {{0x1C, 0x0D}}},
        {"ESC", false, 0x1B, {{0x00, 0x1B}}},
        {"backspace key", true, KEY_BACKSPACE, {{0x0E, 0x08}}},
        {"DEL byte", false, 0x7F, {{0x0E, 0x08}}},
        {"BS byte", false, 0x08, {{0x0E, 0x08}}},
        {"tab", false, '\t', {{0x0F, 0x09}}},
        {"delete", true, KEY_DC, {{0x39, 0x7F}}},
        {"insert", true, KEY_IC, {{0x38, 0}}},
        {"home", true, KEY_HOME, {{0x3E, 0}}},
        {"page down is ROLL UP", true, KEY_NPAGE, {{0x36, 0}}},
        {"page up is ROLL DOWN", true, KEY_PPAGE, {{0x37, 0}}},
        {"F1", true, uint32_t(KEY_F(1)), {{0x62, 0}}},
        {"F10", true, uint32_t(KEY_F(10)), {{0x6B, 0}}},
        {"y", false, 'y', {{0x15, 'y'}}},
        {"Y", false, 'Y', {{0x15, 'Y'}}},
        {"space", false, ' ', {{0x34, ' '}}},
        {"CTRL-A on the A key", false, 0x01, {{0x1D, 0x01}}},
        {"full-width kana as two Shift-JIS bytes", false, 0x3042, {{0, 0x82}, {0, 0xA0}}},
        {"half-width kana as one byte", false, 0xFF71, {{0, 0xB1}}},
    };
    for (const Case& c : cases) {
        auto in = translateTerminalInput(c.keyCode, c.value);
        EXPECT_EQ(in.kind, TerminalInput::Keys) << c.what;
        EXPECT_EQ(keyText(in.keys), keyText(c.keys)) << c.what;
    }
}

TEST(TerminalKeysTest, EventsAndKeysWithoutACounterpart) {
    EXPECT_EQ(translateTerminalInput(false, 0x03).kind, TerminalInput::Interrupt);
    EXPECT_EQ(translateTerminalInput(true, KEY_RESIZE).kind, TerminalInput::Resize);
    const std::pair<bool, uint32_t> nothing[] = {
        {true, uint32_t(KEY_F(11))}, {true, KEY_MOUSE}, {false, 0x00}, {false, 0x1C},
        {false, 0x1F600},  // no Shift-JIS form
    };
    for (auto [keyCode, value] : nothing) {
        auto in = translateTerminalInput(keyCode, value);
        EXPECT_EQ(in.kind, TerminalInput::Nothing) << std::hex << value;
        EXPECT_TRUE(in.keys.empty()) << std::hex << value;
    }
}

TEST(TerminalKeysTest, KeysHeldWithShiftCtrlOrAltAreThePlainKey) {
    Key up{0x3A, 0}, down{0x3D, 0}, left{0x3B, 0}, right{0x3C, 0};
    const Case shifted[] = {
        {"shift up", true, KEY_SR, {up}},       {"shift down", true, KEY_SF, {down}},
        {"shift left", true, KEY_SLEFT, {left}}, {"shift right", true, KEY_SRIGHT, {right}},
    };
    for (const Case& c : shifted)
        EXPECT_EQ(keyText(translateTerminalInput(c.keyCode, c.value).keys), keyText(c.keys)) << c.what;
    const std::pair<const char*, std::vector<Key>> names[] = {
        {"kUP5", {up}},   {"kDN2", {down}}, {"kLFT3", {left}}, {"kRIT7", {right}},
        {"kUP", {}},      {"kUP1", {}},     {"kUP8", {}},      {"kUP55", {}},
        {"kDN5x", {}},    {"kEND5", {}},    {"", {}},
    };
    for (const auto& [name, keys] : names) {
        auto in = machine::keyForExtendedName(name);
        EXPECT_EQ(keyText(in.keys), keyText(keys)) << name;
        EXPECT_EQ(in.kind, keys.empty() ? TerminalInput::Nothing : TerminalInput::Keys) << name;
    }
    EXPECT_EQ(keyText(machine::keyForExtendedName("kHOM5").keys),
              keyText(translateTerminalInput(true, KEY_HOME).keys));
    EXPECT_EQ(keyText(machine::keyForExtendedName("kNXT5").keys),
              keyText(translateTerminalInput(true, KEY_NPAGE).keys));
}

namespace {

// The characters after an ESC through EscapeSequence, up to the first it
// refuses; taken says how many it took.
machine::TranslatedInput afterEscape(const std::string& text, size_t& taken) {
    EscapeSequence sequence;
    taken = 0;
    while (taken < text.size() && !sequence.complete() && sequence.add(uint8_t(text[taken])))
        ++taken;
    return sequence.keys();
}

}  // namespace

TEST(TerminalKeysTest, EscapeSequencesCursesLeavesAreKeysNotEsc) {
    struct EscCase {
        const char* after;  // what follows the ESC
        std::vector<Key> keys;
        size_t taken;
    } cases[] = {
        {"[A", {{0x3A, 0}}, 2},
        {"[B", {{0x3D, 0}}, 2},
        {"[C", {{0x3C, 0}}, 2},
        {"[D", {{0x3B, 0}}, 2},
        {"OA", {{0x3A, 0}}, 2},
        {"OC", {{0x3C, 0}}, 2},
        {"[1;5C", {{0x3C, 0}}, 5},  // CTRL held
        {"[1;2B", {{0x3D, 0}}, 5},  // SHIFT held
        {"[H", {{0x3E, 0}}, 2},
        {"[1~", {{0x3E, 0}}, 3},
        {"[2~", {{0x38, 0}}, 3},
        {"[3~", {{0x39, 0x7F}}, 3},
        {"[5~", {{0x37, 0}}, 3},
        {"[6;5~", {{0x36, 0}}, 5},
        {"OP", {{0x62, 0}}, 2},
        {"[1;2S", {{0x65, 0}}, 5},
        {"[15~", {{0x66, 0}}, 4},
        {"[21~", {{0x6B, 0}}, 4},
        {"Op", {{0x0A, '0'}}, 2},  // the numeric keypad in application mode
        {"Oy", {{0x09, '9'}}, 2},
        {"Ok", {{0x26, '+'}}, 2},
        {"OM", {{0x1C, 0x0D}}, 2},
        {"", {{0x00, 0x1B}}, 0},  // the ESC key itself
        {"x", {{0x00, 0x1B}}, 0},  // ESC, then x as input of its own
        {"[B\x1b[A", {{0x3D, 0}}, 2},  // one sequence at a time
    };
    for (const EscCase& c : cases) {
        size_t taken = 0;
        auto in = afterEscape(c.after, taken);
        EXPECT_EQ(in.kind, TerminalInput::Keys) << c.after;
        EXPECT_EQ(keyText(in.keys), keyText(c.keys)) << c.after;
        EXPECT_EQ(taken, c.taken) << c.after;
    }
}

TEST(TerminalKeysTest, UnknownOrBrokenEscapeSequencesAreNoKeyAtAll) {
    // Each is swallowed whole (or up to where it broke off), none is the
    // ESC that would end the program.
    const std::pair<const char*, size_t> cases[] = {
        {"[24~", 4},       // F12: no PC-98 counterpart
        {"[F", 2},         // End
        {"[Z", 2},         // SHIFT-TAB
        {"[?1;2c", 6},     // a terminal's answer
        {"[<0;12;5M", 9},  // a mouse report
        {"[200~", 5},      // the start of a paste
        {"[", 1},          // cut off
        {"[1;5", 4},
        {"[1\x03", 2},     // broken off by CTRL-C, which is input of its own
        {"[99999999999~", 13},
    };
    for (auto [after, expectTaken] : cases) {
        size_t taken = 0;
        auto in = afterEscape(after, taken);
        EXPECT_EQ(in.kind, TerminalInput::Nothing) << after;
        EXPECT_EQ(taken, expectTaken) << after;
    }
    std::string endless = "[" + std::string(100, '1');
    size_t taken = 0;
    EXPECT_EQ(afterEscape(endless, taken).kind, TerminalInput::Nothing);
    EXPECT_LT(taken, endless.size());
}

TEST(TerminalKeysTest, KeypadCornersAreTheirDigits) {
    const std::pair<int, uint8_t> corners[] = {
        {KEY_A1, '7'}, {KEY_A3, '9'}, {KEY_B2, '5'}, {KEY_C1, '1'}, {KEY_C3, '3'}};
    for (auto [code, digit] : corners) {
        auto in = translateTerminalInput(true, uint32_t(code));
        ASSERT_EQ(in.keys.size(), 1u) << digit;
        EXPECT_EQ(in.keys[0].ch, digit);
    }
}

namespace {

// kukaku on a pseudo terminal of 80x25 as TERM=xterm: the chunks of input
// are written one at a time with a pause between them (each arrives at
// once, as a terminal sends a key's sequence), and the exit status, the
// final screen and every byte the program sent the terminal are returned.
// quiet: --quiet, no bell.
struct TerminalRun {
    int status = -1;
    std::string screen;
    std::string output;
};

void drain(int fd, int ms, std::string& output) {
    char buf[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        output.append(buf, size_t(n));
    }
}

TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& chunks,
                          const std::string& screenPath, bool quiet = true) {
    TerminalRun run;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    std::string slaveName = ptsname(master);
    winsize size{25, 80, 0, 0};
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        ioctl(slave, TIOCSCTTY, 0);
        ioctl(slave, TIOCSWINSZ, &size);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        setenv("TERM", "xterm", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<std::string> all = {KUKAKU_BINARY, "--screen", screenPath};
        if (quiet) all.push_back("--quiet");
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    drain(master, 1500, run.output);  // the drive list is up
    for (const std::string& chunk : chunks) {
        if (write(master, chunk.data(), chunk.size()) != ssize_t(chunk.size())) break;
        drain(master, 200, run.output);
    }
    int waited = 0, wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (++waited > 100) {  // still running after 5 s: an arrow ended nothing
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        drain(master, 50, run.output);
    }
    close(master);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::ifstream in(screenPath);
    std::stringstream text;
    text << in.rdbuf();
    run.screen = text.str().substr(0, text.str().find("\n\n"));
    return run;
}

}  // namespace

TEST(TerminalRunTest, CursorKeysInBothFormsMoveAndOnlyALoneEscEnds) {
    Scratch scratch;
    const std::string& dir = scratch.dir;
    for (const char* name : {"/a.img", "/b.img"})
        writeImage(dir + name, machine::ImageFormat::Raw, chs(40, 8, 17, 512), pc98Empty());
    std::vector<std::string> args = {"--disk", "80=" + dir + "/a.img",  //
                                     "--disk", "81=" + dir + "/b.img"};
    // Down as ESC [ B (normal cursor mode), up as ESC O A (keypad mode),
    // down again, keys curses leaves to us (CTRL-RIGHT, keypad 0, F12), ENTER
    // on the second drive, then the ESC key ends the run.
    TerminalRun run = runOnTerminal(
        args, {"\x1b[B", "\x1bOA", "\x1b[B", "\x1b[1;5C\x1bOp\x1b[24~", "\r", "\x1b"},
        dir + "/screen.txt");
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_NE(run.screen.find(u8"選択中 内蔵固定2台目 [81]"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find(u8"プログラムを終了します."), std::string::npos) << run.screen;
}

// xterm describes CTRL and SHIFT with the arrows (kDN5, kri), so curses
// hands them over as key codes of their own rather than as sequences.
TEST(TerminalRunTest, ArrowsHeldWithCtrlOrShiftMoveAsThePlainArrows) {
    Scratch scratch;
    const std::string& dir = scratch.dir;
    for (const char* name : {"/a.img", "/b.img", "/c.img"})
        writeImage(dir + name, machine::ImageFormat::Raw, chs(40, 8, 17, 512), pc98Empty());
    std::vector<std::string> args = {"--disk", "80=" + dir + "/a.img", "--disk",
                                     "81=" + dir + "/b.img", "--disk", "82=" + dir + "/c.img"};
    // CTRL-DOWN twice, SHIFT-UP once: the second drive.
    TerminalRun run = runOnTerminal(args, {"\x1b[1;5B", "\x1b[1;5B", "\x1b[1;2A", "\r", "\x1b"},
                                    dir + "/screen.txt");
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_NE(run.screen.find(u8"選択中 内蔵固定2台目 [81]"), std::string::npos) << run.screen;
}

// Each sound rings the bell only after the text it goes with has reached
// the terminal: the setup reminder's first line at start-up, and the
// refusal of a signature on 2048-byte sectors.
TEST(TerminalRunTest, TheTextOfAnAlertReachesTheTerminalBeforeItsBell) {
    Scratch scratch;
    const std::string& dir = scratch.dir;
    writeImage(dir + "/a.img", machine::ImageFormat::Raw, chs(300, 8, 17, 2048), pc98Empty());
    std::vector<std::string> args = {"--disk", "80=" + dir + "/a.img", "--geometry", "80=300/8/17/2048"};
    // The first drive, the volume bar, the signature; ESC until the end.
    TerminalRun run = runOnTerminal(
        args, {"\r", "\x1b[C", "\x1b[C", "\x1b[C", "\r", "\x1b[C", "\r", "\x1b", "\x1b", "\x1b", "\x1b"},
        dir + "/screen.txt", false);
    EXPECT_EQ(run.status, 0) << run.screen;
    size_t first = run.output.find('\a'), second = run.output.find('\a', first + 1);
    ASSERT_NE(second, std::string::npos) << run.output;
    size_t reminder = run.output.find(u8"初期ｾｯﾄｱｯﾌﾟがなされていません");
    size_t refusal = run.output.find(u8"512バイトでないディスクには署名は定義されません");
    EXPECT_LT(reminder, first);
    EXPECT_GT(refusal, first);
    EXPECT_LT(refusal, second);
}

// The front end over the machine on a pseudo terminal: text the console
// holds reaches the terminal at a disk transfer (the first one, then one
// after a pause), and at the beeper's start before the bell.  The child marks each step in the
// output with a line of its own.
TEST(TerminalRunTest, TheScreenIsDrawnWhileTheDisksWorkAndBeforeTheBell) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slaveName = ptsname(master);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        winsize size{25, 80, 0, 0};
        ioctl(slave, TIOCSCTTY, 0);
        ioctl(slave, TIOCSWINSZ, &size);
        dup2(slave, 0);
        dup2(slave, 1);
        close(master);
        setenv("TERM", "xterm", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        machine::Machine m{machine::MachineConfig()};
        machine::Machine::setCurrent(&m);
        std::string error;
        std::unique_ptr<machine::TerminalFrontEnd> terminal = machine::startTerminal(m, false, "test", error);
        if (!terminal) _exit(2);
        m.setFrontEnd(terminal.get());
        auto mark = [](const char* text) {
            if (write(1, text, std::strlen(text)) < 0) _exit(3);
        };
        auto transfer = [&m] {
            pc98::Regs r;
            pc98::clearRegs(r);
            r.h.ah = 0x84;  // sense; nothing is attached
            r.h.al = 0x80;
            m.interrupt(pc98::INT_DISK, r);
        };
        m.console().writeString("FIRST-TEXT");
        transfer();
        mark("<1>");
        m.console().writeString(" SECOND-TEXT");
        mark("<2>");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        transfer();
        mark("<3>");
        m.console().writeString(" THIRD-TEXT");
        m.outByte(pc98::PORT_SYSTEM_C_CONTROL, pc98::BEEPER_ON);
        mark("<4>");
        m.outByte(pc98::PORT_SYSTEM_C_CONTROL, pc98::BEEPER_OFF);
        terminal->finish();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    std::string output;
    int waited = 0, wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0 && ++waited < 200) drain(master, 25, output);
    if (waited >= 200) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
    }
    drain(master, 50, output);
    close(master);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus << "\n" << output;
    size_t m1 = output.find("<1>"), m2 = output.find("<2>"), m3 = output.find("<3>"), m4 = output.find("<4>");
    ASSERT_TRUE(m1 < m2 && m2 < m3 && m3 < m4 && m4 != std::string::npos) << output;
    EXPECT_LT(output.find("FIRST-TEXT"), m1) << output;
    size_t second = output.find("SECOND-TEXT"), third = output.find("THIRD-TEXT"), bell = output.find('\a');
    EXPECT_GT(second, m2) << output;
    EXPECT_LT(second, m3) << output;
    EXPECT_GT(third, m3) << output;
    EXPECT_LT(third, bell) << output;
    EXPECT_LT(bell, m4) << output;
}
