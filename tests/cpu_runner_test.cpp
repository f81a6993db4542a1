// build/pc98: tiny MS-DOS executables, assembled with nasm here, run on the
// machine under CPU emulation; the screen, exit status and trace they leave.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "host_tools.h"
#include "run_kukaku.h"

namespace {

// The MZ header around a load module: four paragraphs with room for the
// relocations (expressions of module offsets), the entry at `start:`, the
// stack at the module's end.  extra: the header's minimum and maximum
// extra paragraphs.
std::string exeSource(const std::string& body, const std::vector<std::string>& relocations,
                      const std::string& extra) {
    std::string s =
        "bits 16\n"
        "section hdr start=0\n"
        "  db 'MZ'\n"
        "  dw (64 + mod_end - mod_begin) % 512\n"
        "  dw (64 + mod_end - mod_begin + 511) / 512\n"
        "  dw " + std::to_string(relocations.size()) + "\n"
        "  dw 4\n"
        "  dw " + extra + "\n"
        "  dw 0, stack_top - mod_begin\n"
        "  dw 0\n"
        "  dw start - mod_begin, 0\n"
        "  dw 28, 0\n";
    for (const std::string& r : relocations) s += "  dw " + r + " - mod_begin, 0\n";
    s += "  times 64 - ($ - $$) db 0\n"
         "section text follows=hdr vstart=0\n"
         "mod_begin:\n" +
         body +
         "\n  align 16\n"
         "  times 256 db 0\n"
         "stack_top:\n"
         "mod_end:\n";
    return s;
}

class CpuRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(requireTool("nasm")); }

    // Assembles the program into NAME.EXE in the scratch directory and
    // returns its path.
    std::string exe(const std::string& name, const std::string& body,
                    const std::vector<std::string>& relocations = {},
                    const std::string& extra = "0x40, 0xFFFF") {
        std::string source = scratch.file(name + ".asm"), out = scratch.file(name + ".EXE");
        std::ofstream(source) << exeSource(body, relocations, extra);
        int status = 0;
        std::string log = tool("nasm -f bin -o '" + out + "' '" + source + "'", status, true);
        EXPECT_EQ(status, 0) << log;
        return out;
    }

    KukakuRun run(std::vector<std::string> args, const std::string& keys = "") {
        return runProgram(PC98_BINARY, "", args, keys);
    }

    Scratch scratch;
};

TEST_F(CpuRunnerTest, HelloThroughFunction09hWithItsOwnDataSegmentAndExitCode) {
    std::string path = exe("HELLO",
                           "start:\n"
                           "  mov ax, cs\n"
                           "  add ax, (msg - mod_begin) / 16\n"
                           "  mov ds, ax\n"
                           "  xor dx, dx\n"
                           "  mov ah, 09h\n"
                           "  int 21h\n"
                           "  mov ax, 4C03h\n"
                           "  int 21h\n"
                           "  align 16\n"
                           "msg: db 'HELLO$'\n");
    KukakuRun r = run({path});
    EXPECT_EQ(r.status, 3) << r.hostStderr;
    ASSERT_EQ(r.rows.size(), 25u) << r.hostStderr;
    EXPECT_EQ(r.rows[0], "HELLO");
    EXPECT_EQ(r.trace.back(), "exit status=3");
}

// The data segment and a far jump's segment come from relocations; the
// command tail after the program's name reaches the PSP.
TEST_F(CpuRunnerTest, RelocationsGetTheLoadSegmentAndTheTailIsInThePsp) {
    std::string path = exe("RELOC",
                           "start:\n"
                           "fixdata: mov ax, (data - mod_begin) / 16\n"
                           "  mov ds, ax\n"
                           "  xor dx, dx\n"
                           "  mov ah, 09h\n"
                           "  int 21h\n"
                           "  db 0EAh\n"
                           "  dw far_target - far_base\n"
                           "fixjump: dw (far_base - mod_begin) / 16\n"
                           "  align 16\n"
                           "far_base:\n"
                           "far_target:\n"
                           "  mov dx, msg2 - data\n"
                           "  mov ah, 09h\n"
                           "  int 21h\n"
                           "  push es\n"  // ES is still the PSP
                           "  pop ds\n"
                           "  mov ah, 40h\n"
                           "  mov bx, 1\n"
                           "  mov dx, 81h\n"
                           "  xor cx, cx\n"
                           "  mov cl, [80h]\n"
                           "  int 21h\n"
                           "  mov ax, 4C00h\n"
                           "  int 21h\n"
                           "  align 16\n"
                           "data: db 'RELOC$'\n"
                           "msg2: db ' FAR$'\n",
                           {"fixdata + 1", "fixjump"});
    KukakuRun r = run({path, "/C", "X"});
    EXPECT_EQ(r.status, 0) << r.hostStderr;
    ASSERT_EQ(r.rows.size(), 25u) << r.hostStderr;
    EXPECT_EQ(r.rows[0], "RELOC FAR /C X");
}

// A key without echo through MS-DOS, printed, then one through the BIOS as
// the exit code; a script without the second key ends like kukaku's.
TEST_F(CpuRunnerTest, KeysComeFromTheScriptAndAnEmptyScriptEndsWith125) {
    std::string path = exe("KEYS",
                           "start:\n"
                           "  mov ah, 08h\n"
                           "  int 21h\n"
                           "  mov dl, al\n"
                           "  mov ah, 02h\n"
                           "  int 21h\n"
                           "  mov ah, 00h\n"
                           "  int 18h\n"
                           "  mov ah, 4Ch\n"
                           "  int 21h\n");
    KukakuRun both = run({path}, "q b");
    EXPECT_EQ(both.status, 'b') << both.hostStderr;
    ASSERT_EQ(both.rows.size(), 25u);
    EXPECT_EQ(both.rows[0], "q");
    KukakuRun one = run({path}, "q");
    EXPECT_EQ(one.status, 125) << one.hostStderr;
    EXPECT_EQ(one.rows[0], "q");
}

TEST_F(CpuRunnerTest, PortsReachTheBeeperAndReadBack) {
    std::string path = exe("BEEP",
                           "start:\n"
                           "  mov al, 06h\n"
                           "  out 37h, al\n"
                           "  mov dx, 3FDBh\n"
                           "  mov al, 34h\n"
                           "  out dx, al\n"
                           "  mov al, 12h\n"
                           "  out dx, al\n"
                           "  mov al, 07h\n"
                           "  out 37h, al\n"
                           "  in al, 42h\n"
                           "  mov ah, 4Ch\n"
                           "  int 21h\n");
    KukakuRun r = run({path});
    EXPECT_EQ(r.status, 0xFF) << r.hostStderr;  // a port with nothing behind it
    EXPECT_EQ(r.traceLines("beeper"),
              (std::vector<std::string>{"beeper on", "beeper divisor=1234", "beeper off"}));
}

// The carry flag goes both ways, and MS-DOS's memory calls see the loaded
// program's block: all of the arena until the program shrinks it.
TEST_F(CpuRunnerTest, CarryFlagAndMemoryCallsAroundTheProgramsBlock) {
    std::string path = exe("MEMORY",
                           "program_paras equ 10h + (mod_end - mod_begin + 15) / 16\n"
                           "start:\n"
                           "  stc\n"
                           "  mov ah, 30h\n"
                           "  int 21h\n"
                           "  mov al, 1\n"
                           "  jc fail\n"
                           "  clc\n"
                           "  mov ah, 0FFh\n"
                           "  int 21h\n"
                           "  mov al, 2\n"
                           "  jnc fail\n"
                           "  mov ah, 48h\n"
                           "  mov bx, 100h\n"
                           "  int 21h\n"
                           "  mov dl, 3\n"
                           "  jnc fail_dl\n"
                           "  cmp ax, 8\n"
                           "  jne fail_dl\n"
                           "  mov ah, 4Ah\n"
                           "  mov bx, program_paras\n"
                           "  int 21h\n"
                           "  mov al, 4\n"
                           "  jc fail\n"
                           "  mov ah, 48h\n"
                           "  mov bx, 1000h\n"
                           "  int 21h\n"
                           "  mov dl, 5\n"
                           "  jc fail_dl\n"
                           "  mov bx, es\n"
                           "  add bx, program_paras\n"
                           "  cmp ax, bx\n"
                           "  jbe fail_dl\n"
                           "  mov es, ax\n"
                           "  mov ah, 49h\n"
                           "  int 21h\n"
                           "  mov dl, 6\n"
                           "  jc fail_dl\n"
                           "  mov ax, 4C00h\n"
                           "  int 21h\n"
                           "fail_dl: mov al, dl\n"
                           "fail: mov ah, 4Ch\n"
                           "  int 21h\n");
    KukakuRun r = run({path});
    EXPECT_EQ(r.status, 0) << r.hostStderr;
}

// FFFF:0510 is 0000:0500, as the machine's own memory copies wrap.
TEST_F(CpuRunnerTest, SegmentFFFFhWrapsAtOneMebibyte) {
    std::string path = exe("WRAP",
                           "start:\n"
                           "  mov ax, 0FFFFh\n"
                           "  mov ds, ax\n"
                           "  mov byte [0510h], 42\n"
                           "  xor ax, ax\n"
                           "  mov ds, ax\n"
                           "  mov al, [0500h]\n"
                           "  mov ah, 4Ch\n"
                           "  int 21h\n");
    EXPECT_EQ(run({path}).status, 42);
}

TEST_F(CpuRunnerTest, TheOldWaysToEndExitWithZero) {
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {
        {"INT20", "start:\n  mov ax, 0FF01h\n  int 20h\n"},
        {"FUNC00", "start:\n  mov ax, 0001h\n  int 21h\n"},
        // The DOS 1 way: a far return to the INT 20h at PSP:0000.
        {"RETF", "start:\n  push ds\n  xor ax, ax\n  push ax\n  retf\n"},
    };
    for (const Case& c : cases) {
        KukakuRun r = run({exe(c.name, c.body)});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.hostStderr;
    }
}

// What the machine cannot serve ends the run with the front end's failure
// status and the CS:IP
// of the instruction (the program is loaded at 1010:0000).
TEST_F(CpuRunnerTest, WhatTheMachineCannotServeEndsTheRunWithItsCsIp) {
    struct Case {
        const char* name;
        const char* body;
        const char* message;
    } cases[] = {
        {"INT99", "start:\n  nop\n  int 99h\n", "nothing behind INT 99h at CS:IP 1010:0001"},
        {"ILLEGAL", "start:\n  nop\n  nop\n  db 0Fh, 0FFh\n", "illegal instruction at CS:IP 1010:0002"},
        {"TOZERO", "start:\n  jmp 0:0\n", "jumped out of its load module (10100-"},
        {"PASTEND", "start:\n  jmp near 2000h\n", "at CS:IP 1010:2000"},
        {"DIVIDE", "start:\n  xor ax, ax\n  div al\n", "divide error (exception 00h) at CS:IP 1010:0002"},
        {"HALT", "start:\n  cli\n  hlt\n", "halted the processor at CS:IP 1010:0001"},
    };
    for (const Case& c : cases) {
        KukakuRun r = run({exe(c.name, c.body)});
        EXPECT_EQ(r.status, machine::FRONT_END_FAILURE) << c.name;
        EXPECT_NE(r.hostStderr.find(c.message), std::string::npos) << c.name << ": " << r.hostStderr;
        EXPECT_EQ(r.trace.back(), "exit status=" + std::to_string(machine::FRONT_END_FAILURE)) << c.name;
    }
    KukakuRun zero = run({exe("TOZERO2", "start:\n  jmp 0:0\n")});
    EXPECT_NE(zero.hostStderr.find("at CS:IP 0000:0000"), std::string::npos) << zero.hostStderr;
}

TEST_F(CpuRunnerTest, FilesThatAreNoSoundProgramAreRefusedBeforeTheRun) {
    std::string good = exe("GOOD", "start:\n  mov ax, 4C00h\n  int 21h\n");
    std::string text = scratch.file("TEXT.EXE"), cut = scratch.file("CUT.EXE");
    std::ofstream(text) << "echo hello\r\n";
    int status = 0;
    tool("head -c 100 '" + good + "' > '" + cut + "'", status);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{text}, "no MZ header"},
        {{cut}, "shorter than its MZ header says (100 of "},
        {{exe("BADRELOC", "start:\n  int 20h\n", {"mod_begin + 7000h"})}, "relocation 0 (0000:7000) lies outside"},
        {{"--memory", "136", exe("HUGE", "start:\n  int 20h\n", {}, "0x8000, 0xFFFF")}, "needs 512 KiB"},
        {{scratch.file("MISSING.EXE")}, "cannot read"},
        {{}, "no program"},
        {{"--exe", good, good}, "--exe is kukaku's"},
    };
    for (const Case& c : cases) {
        KukakuRun r = run(c.args);
        EXPECT_EQ(r.status, machine::FRONT_END_FAILURE) << c.message;
        EXPECT_NE(r.hostStderr.find(c.message), std::string::npos) << c.message << ": " << r.hostStderr;
    }
}

// The DOS build of KUKAKU, when this build made one, on a machine without
// a fixed disk: the same screen and status as the host build's.
TEST(CpuRunnerKukaku, DosBuildStartsLikeTheHostBuild) {
    std::string image = KUKAKU_EXE_IMAGE;
    std::string dosExe = image.substr(0, image.rfind('/')) + "/dos/KUKAKU.EXE";
    struct stat st;
    if (stat(dosExe.c_str(), &st) != 0) GTEST_SKIP() << "no " << dosExe;
    KukakuRun dos = runProgram(PC98_BINARY, "", {dosExe}, "");
    KukakuRun host = runKukaku({}, "");
    EXPECT_EQ(dos.status, 250) << dos.hostStderr;
    EXPECT_EQ(dos.rows, host.rows) << dos.screenText();
    EXPECT_EQ(dos.trace, host.trace);
}

}  // namespace
