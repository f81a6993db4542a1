/*
 * Offers the command bars for one drive, turns the choice into a single code, runs the operation
 * behind it and converts its result into a loop signal. runDiskCommands repeats runOneCommand as
 * long as the signal asks for the next command; any other signal goes back to the drive-selection
 * loop. Commands that edit the partition table work in memory first, and the write to disk follows
 * only after they report success.
 */
#include "kukaku/control/command_loop.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/scan/drive_list.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/free_blocks.h"
#include "kukaku/ops/partition_release.h"
#include "kukaku/ops/boot_code_writer.h"
#include "kukaku/ops/state_commands.h"
#include "kukaku/ops/volume_init.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/screen.h"
#include "kukaku/ui/selection_lists.h"
#include "kukaku/ui/type_bars.h"

namespace {
// The position of an entry is its command code, so " 領域解放 " at index 2 is COMMAND_RELEASE; moving
// an entry would start a different operation.
const char* const TOP_BAR[] = {
    " 装置選択に戻る ", " 領域確保 ", " 領域解放 ", " 領域状態変更 ", " ボリウム管理 ",
};
// Other layouts than PC-98 are offered only the first STATE_ITEMS_PCAT entries, so what applies to
// both has to stay in front.
const char* const STATE_BAR[] = {
    "装置選択に戻る", "アクティブ切替", "ブート可切替", "領域名変更", "FSIDの直接変更",
};
const char* const VOLUME_BAR[] = {
    "IPL･起動ﾒﾆｭｰ更新", "ﾌｫｰﾏｯﾄ形式初期化", "ﾃﾞｨｽｸ署名変更", "（将来予約）", "戻る",
};

// The bases keep the code ranges apart (0 to 4, 16 to 20, 32 to 36), which lets one switch
// dispatch all three bars.
enum {
    TOP_ITEMS = 5,
    TOP_STATE = 3,
    TOP_VOLUME = 4,
    STATE_ITEMS_PC98 = 5,
    STATE_ITEMS_PCAT = 2,
    VOLUME_ITEMS = 5,
    VOLUME_RESERVED = 3,
    STATE_BASE = 16,
    VOLUME_BASE = 32,
};

const char TOP_HELP[] =
    "ディスク領域管理のコマンドを←→キーで選択し,ENTERを押して下さい. [ESC]で終了.";
// Fourteen double-width characters stand before the arrows in TOP_HELP, 14 * 2 = 28 columns; a
// change to that text moves this value.
const uint16_t TOP_ARROWS_COLUMN = 28;

const char STOPPED[] = "処理を中止します.   ";
const char SOME_ERROR[] = "この操作の処理中になんらかのエラーがありました.";

// A write after a command that changed the table in memory.
Result writeIfDone(Result result, uint16_t drive) {
    return result == RESULT_OK ? writePartitionTable(drive) : result;
}

// Whole-volume commands also rebuild the drive lines after the write.
Result writeAndRefreshIfDone(Result result, uint16_t drive) {
    if (result != RESULT_OK) return result;
    result = writePartitionTable(drive);
    // The lines are rebuilt even after a failed write; the caller still gets the write's own
    // result.
    refreshDriveLines();
    return result;
}

// What a command's result means for the loop.
Result loopSignalFor(Result result) {
    // RESULT_CANCELLED is never handed on as it is: the loops above take it as ESC at a bar, which
    // ends the program, whereas a cancelled operation only returns to the drive list.
    switch (result) {
    case RESULT_OK: return LOOP_BACK_TO_DRIVES;
    case RESULT_CANCELLED:
        printLine(STOPPED);
        return LOOP_BACK_TO_DRIVES;
    case RESULT_NOTHING_TO_DO:
        printLine(STOPPED);
        return LOOP_NEXT_COMMAND;
    default:
        showMessage(SOME_ERROR);
        return LOOP_BACK_TO_DRIVES;
    }
}
}  // namespace

Choice chooseCommand(bool isPc98) {
    writeHelpLine(TOP_HELP, TOP_ARROWS_COLUMN, ATTR_GREEN);
    Choice top = selectFromBar(TOP_ITEMS, TOP_BAR);
    Choice code = top;
    if (top == TOP_STATE) {
        Choice sub = selectFromBar(isPc98 ? STATE_ITEMS_PC98 : STATE_ITEMS_PCAT, STATE_BAR);
        // Index 3 of the state bar gives 3 + 16 = 19, COMMAND_RENAME. ESC here cancels the whole
        // choice and does not reopen the top bar.
        code = sub < 0 ? Choice(RESULT_CANCELLED) : Choice(sub + STATE_BASE);
    } else if (top == TOP_VOLUME) {
        Choice sub;
        // The reserved entry has no operation, so the bar comes back until something else is
        // chosen and code 35 never leaves this function.
        do {
            sub = selectFromBar(VOLUME_ITEMS, VOLUME_BAR);
        } while (sub == VOLUME_RESERVED);
        code = sub < 0 ? Choice(RESULT_CANCELLED) : Choice(sub + VOLUME_BASE);
    }

    setCursor(0, uint16_t(cursorRow() - 1));
    if (code < 0) {
        setCursor(0, uint16_t(cursorRow() + 2));
        return RESULT_CANCELLED;
    }
    if (code == COMMAND_INITIALISE_VOLUME) {
        errorWrite("ボリウム全体初期化では, 以前のデータがすべてなくなります.----------------------"
                   "\r\n\r\n");
        // The text ends in two line breaks, which puts the warning two rows above the cursor.
        paintAttributes(0, uint16_t(cursorRow() - 2), ATTR_RED_BLINK, SCREEN_WIDTH);
    } else {
        errorPrintf("選択されたコマンドは %2.2X  ------------------------------------------------------"
                    "\r\n\r\n",
                    unsigned(code));
        paintAttributes(0, uint16_t(cursorRow() - 2), ATTR_HIDDEN, SCREEN_WIDTH);
    }
    return code;
}

Result runOneCommand(uint16_t drive) {
    uint16_t kind = driveTable[drive].layoutKind;
    Choice code = chooseCommand(isPc98Form(kind));
    if (code < 0) return RESULT_CANCELLED;

    // Stays RESULT_OK for the back entries 0, 16 and 36, which loopSignalFor then turns into
    // LOOP_BACK_TO_DRIVES.
    Result result = RESULT_OK;
    switch (code) {
    case COMMAND_ALLOCATE:
        if (showFreeBlocks(drive) != 0) return LOOP_NEXT_COMMAND;
        // A table that did not reach the disk ends the command with the
        // general error; the drive is read again when chosen again.
        result = writePartitionTable(drive);
        if (result == RESULT_OK) return LOOP_NEXT_COMMAND;
        break;
    case COMMAND_RELEASE:
        result = releasePartition(drive);
        if (result == RESULT_OK) {
            result = confirmAndWrite(drive);
            if (result == RESULT_OK) return LOOP_NEXT_COMMAND;
        }
        break;
    // The operation runs first, as the argument, and the write depends on its result. Success here
    // leads back to the drive list, unlike allocation and release, which stay on the drive.
    case COMMAND_TOGGLE_ACTIVE: result = writeIfDone(toggleActive(drive), drive); break;
    case COMMAND_TOGGLE_BOOTABLE: result = writeIfDone(toggleBootable(drive), drive); break;
    case COMMAND_RENAME: result = writeIfDone(renamePartition(drive), drive); break;
    case COMMAND_CHANGE_SYSTEM_ID: result = writeIfDone(changeSystemId(drive), drive); break;
    case COMMAND_WRITE_IPL:
        if (kind == KIND_UNFORMATTED) {
            showMessage("未フォーマットのときはこの機能は使用できません.");
            return LOOP_NEXT_COMMAND;
        }
        result = writeAndRefreshIfDone(writeIplAndBootMenu(drive), drive);
        break;
    case COMMAND_INITIALISE_VOLUME:
        initialiseVolume(drive);
        return LOOP_BACK_TO_DRIVES;
    case COMMAND_SET_SIGNATURE:
        result = writeAndRefreshIfDone(setDiskSignature(drive), drive);
        break;
    default:  // back to the drive list: nothing to do
        break;
    }
    return loopSignalFor(result);
}

Result runDiskCommands(uint16_t drive) {
    Result signal;
    // The loop itself rereads nothing between commands: the next one goes on with the tables in
    // memory.
    do {
        signal = runOneCommand(drive);
    } while (signal == LOOP_NEXT_COMMAND);
    return signal;
}
