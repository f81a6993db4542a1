/*
 * Takes the program from its entry to its exit code. An unsuitable environment ends the run inside
 * checkEnvironment, before any buffer is allocated. The sector buffer and the line buffers come
 * before the drive scan and the selection loop, and a failure to get them, or a failed scan,
 * returns its exit code at once. After that the program consists of rounds of driveSelectionLoop
 * until one reports that the user quits.
 */
#include "kukaku/control/startup.h"

#include <string.h>

#include "bootarea/settings_block.h"
#include "kukaku/control/drive_selection.h"
#include "kukaku/control/program_state.h"
#include "kukaku/base/options.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/scan/drive_list.h"
#include "runtime/dos_io.h"
#include "runtime/dos_memory.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/screen.h"


namespace {
const char WINDOWS_BOX_MESSAGE[] =
    "\r\nMS-Windowsの DOS互換BOXでは, このプログラムは動作しません.\r\n"
    "MS-DOSモード起動下で走らせて下さい. \r\n";
const char NOT_PC98_MESSAGE[] = "\r\nThis machine is not NEC PC-9800 series.\r\n";
const char NT_BOX_MESSAGE[] =
    "\r\n\r\nWindows NT/2000/XP の DOS互換BOX(CMD)からは実行できません.\r\n";
const char NO_MEMORY_MESSAGE[] = "メモリの確保ができません.";

// The lengths are byte counts without the closing zero. The two Japanese texts match only if each
// Japanese character takes two bytes, as in Shift_JIS; with three bytes each, as in UTF-8, the
// build stops here.
static_assert(sizeof WINDOWS_BOX_MESSAGE - 1 == 100, "Windows box message length");
static_assert(sizeof NOT_PC98_MESSAGE - 1 == 43, "PC-98 message length");
static_assert(sizeof NT_BOX_MESSAGE - 1 == 64, "NT box message length");

void refuse(const char* message, uint16_t length) {
    writeHandle(HANDLE_STDERR, message, length);
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_EXIT;
    r.h.al = EXIT_REFUSED_ENVIRONMENT;
    // The loop guarantees that refuse never returns, which checkEnvironment relies on: its later
    // checks have no return of their own.
    for (;;) pc98::interrupt(pc98::INT_DOS, r);
}

void showSetupReminder() {
    printLine("\x1b[31mこのプログラムには未だ初期ｾｯﾄｱｯﾌﾟがなされていません. カレントディレクトリに");
    playAlert();
    printLine("本プログラムと, HDFORMAT, DISKINIT または FreeBSD.MBR いずれかとを用意し,");
    printLine("SONAEを適用して 固定ディスク起動メニューのコードを取り込んでください.\x1b[m");
}
}  // namespace

void checkEnvironment() {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.x.ax = pc98::MULTIPLEX_WINDOWS_CHECK;
    pc98::interrupt(pc98::INT_MULTIPLEX, r);
    // Both 0x00 and 0x80 in AL pass, as either means that Windows is not running in enhanced mode.
    if ((r.h.al & 0x7F) != 0) refuse(WINDOWS_BOX_MESSAGE, sizeof WINDOWS_BOX_MESSAGE - 1);

    pc98::clearRegs(r);
    r.h.ah = 0x00;
    r.x.cx = 0xFFFF;
    pc98::interrupt(pc98::INT_PRINTER, r);
    // CX was preset to 0xFFFF, and the machine passes only when the call leaves it unchanged.
    if (r.x.cx != 0xFFFF) refuse(NOT_PC98_MESSAGE, sizeof NOT_PC98_MESSAGE - 1);

    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_BREAK_AND_VERSION;
    r.h.al = pc98::DOS_TRUE_VERSION;
    pc98::interrupt(pc98::INT_DOS, r);
    // BL is the major version 5 and BH the minor version 0x32 = 50: the 5.50 that the DOS box of
    // Windows NT reports as its true version.
    if (r.x.bx == 0x3205) refuse(NT_BOX_MESSAGE, sizeof NT_BOX_MESSAGE - 1);

    loadDosDriveMap();
}

void loadDosDriveMap() {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.cl = pc98::DOSX_PRODUCT;
    r.x.ax = 0;
    pc98::interrupt(pc98::INT_DOS_EXTENSION, r);
    // AX went in as 0; if it is still 0, the map counts as missing and is not requested.
    if (r.x.ax == 0) {
        dosDriveMapMissing = 0xFF;
        return;
    }
    // A second call reuses the map's memory instead of taking more from the near heap.
    if (dosDriveMap == 0) dosDriveMap = static_cast<uint8_t*>(pc98::nearAlloc(DOS_DRIVE_MAP_BYTES));
    if (dosDriveMap == 0) {  // no room for the map: behave as without one
        dosDriveMapMissing = 0xFF;
        return;
    }
    memset(dosDriveMap, 0, DOS_DRIVE_MAP_BYTES);
    pc98::clearRegs(r);
    r.h.cl = pc98::DOSX_DRIVE_MAP;
    r.x.ds = pc98::dataSegment();
    r.x.dx = pc98::nearOffset(dosDriveMap, DOS_DRIVE_MAP_BYTES);
    pc98::interrupt(pc98::INT_DOS_EXTENSION, r);
}

pc98::FarPtr allocateSectorBuffer() {
    uint16_t block = 0;
    // Reaching a 64 KiB boundary can cost up to 0xFFF paragraphs, and 0xFFF + 0x2000 = 0x2FFF
    // still fits in the 0x3001 requested.
    return allocateAlignedBuffer(SECTOR_BUFFER_REQUEST_PARAGRAPHS, SECTOR_BUFFER_PARAGRAPHS, block);
}

bool allocateLineBuffers() {
    for (int i = 0; i < MAX_DRIVES; ++i) {
        driveLines[i] = static_cast<char*>(pc98::nearAlloc(DRIVE_LINE_BYTES));
        // Buffers already allocated are kept; kukakuMain ends the program on false.
        if (driveLines[i] == 0) return false;
        driveLines[i][0] = 0;
    }
    for (int i = 0; i < MAX_PARTITIONS; ++i) {
        partitionLines[i] = static_cast<char*>(pc98::nearAlloc(PARTITION_LINE_BYTES));
        if (partitionLines[i] == 0) return false;
        partitionLines[i][0] = 0;
    }
    return true;
}

void readCommandTail(char* buffer) {
    uint16_t psp = pc98::pspSegment();
    uint16_t off = pc98::PSP_TAIL;
    while (off < pc98::PSP_BYTES && pc98::peekByte(psp, off) == ' ') ++off;
    int n = 0;
    // The copy ends at the carriage return that closes the tail, at the end of the PSP or after
    // 127 characters, which leaves the last of the 128 bytes for the zero.
    while (off < pc98::PSP_BYTES && n < COMMAND_TAIL_BYTES - 1) {
        uint8_t b = pc98::peekByte(psp, off++);
        if (b == 0x0D) break;
        buffer[n++] = char(b);
    }
    buffer[n] = 0;
}

void parseOptions(char* tail) {
    // strtok writes zeros over the separators, so the tail must be writable and is used up by
    // this.
    for (char* token = strtok(tail, " ,"); token != 0; token = strtok(0, " ,")) {
        if (token[0] != '/' && token[0] != '-' && token[0] != '?') continue;
        // Only the second character decides: "/c", "-C" and "/cyl" all set the mode, while "/a"
        // passes the test above and changes nothing.
        if (token[1] == 'C' || token[1] == 'c') {
            optionFlags |= OPTION_CYLINDER_MODE;
            playAlert();
        }
    }
}

void reportProgramEnd() { errorWrite("プログラムを終了します.\r\n"); }

ExitCode kukakuMain() {
    resetProgramState();

    writeTitleBanner();
    paintAttributes(0, cursorRow(), ATTR_WHITE_REVERSE, SCREEN_WIDTH);
    checkEnvironment();

    sectorBuffer = allocateSectorBuffer();
    if (pc98::isNull(sectorBuffer)) {
        errorWrite(NO_MEMORY_MESSAGE);
        return EXIT_NO_MEMORY;
    }

    // The reminder does not stop the program; start-up goes on after it.
    if (setupCount() == 0) showSetupReminder();

    char tail[COMMAND_TAIL_BYTES];
    readCommandTail(tail);
    parseOptions(tail);
    if (optionFlags & OPTION_CYLINDER_MODE) {
        printLine("シリンダ番号表示のモードです.");
        paintAttributes(0, uint16_t(cursorRow() - 1), ATTR_CYAN_BLINK, 30);
    }

    if (!allocateLineBuffers()) {
        errorWrite(NO_MEMORY_MESSAGE);
        return EXIT_NO_MEMORY;
    }

    if (scanAndReport() != RESULT_OK) return EXIT_NO_DRIVE;

    // The body is empty because a whole round runs in the condition; any other result ends the
    // program.
    while (driveSelectionLoop() == LOOP_BACK_TO_DRIVES) {
    }
    reportProgramEnd();
    return EXIT_NORMAL;
}
