/*
 * Runs one round, from the choice of a drive to the pause after its commands. A round drops the
 * work of the previous drive, reads the chosen drive's partition table and hands over to
 * runDiskCommands. The caller repeats rounds while the result is LOOP_BACK_TO_DRIVES. The drive
 * table and drive lines have to be filled before the first round.
 */
#include "kukaku/control/drive_selection.h"

#include "kukaku/control/command_loop.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/ops/partition_list.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/screen.h"
#include "kukaku/ui/selection_lists.h"

#include <string.h>

namespace {
// The drive-letter heading is four one-column NEC characters.
const ListDescriptor DRIVE_LIST = {
    "+-------装置----[DA/UA]--総容量--"
    "\x85\xF2\x85\xD5\x85\xB0\x85\xE3"
    "文字--形式 DISK署名----C / H / S--Len---+",
    "+-------ディスクドライブを↑↓で選択し[ENTER]で決定--------[ESC]で終了-------+",
    "    ディスクドライブが一台も接続されていません.    ",
};

// Every drive can be chosen.
const uint16_t NO_DISABLED_DRIVES[MAX_DRIVES] = {0};

// The label 選択中 is three double-width characters, 6 columns; the second painted area starts there
// and ends at 6 + 74 = 80.
const uint16_t SELECTED_LABEL_COLUMNS = 6;
const uint16_t SELECTED_LINE_CELLS = 74;
}  // namespace

void clearDriveWork() {
    clearPartitionTable();
    memset(startArea, 0, START_AREA_BYTES);
    // A flag left set would carry a pending write of the previous drive over to the next one.
    sectorRewriteFlag = false;
    signatureWriteFlag = false;
}

Choice selectDrive(uint16_t count) {
    // Neither the drive lines nor NO_DISABLED_DRIVES reach beyond MAX_DRIVES entries.
    if (count > MAX_DRIVES) count = MAX_DRIVES;
    Choice chosen = showFramedList(count, driveLines, NO_DISABLED_DRIVES, 0, &DRIVE_LIST);
    // Every negative answer becomes RESULT_CANCELLED, so an empty list ends the program just as
    // ESC does.
    return chosen < 0 ? Choice(RESULT_CANCELLED) : chosen;
}

Result driveSelectionLoop() {
    Choice drive = selectDrive(driveCount);
    clearDriveWork();
    if (drive < 0) return RESULT_CANCELLED;

    uint16_t d = uint16_t(drive);
    // Has to come after clearDriveWork, which would otherwise wipe the table just read.
    driveTable[d].partitionCount = uint16_t(readPartitionTable(d));
    errorPrintf("選択中%73.73s\r\n", driveLines[d]);
    paintAttributes(0, uint16_t(cursorRow() - 1), ATTR_WHITE_REVERSE, SELECTED_LABEL_COLUMNS);
    paintAttributes(SELECTED_LABEL_COLUMNS, uint16_t(cursorRow() - 1), ATTR_CYAN_REVERSE,
                    SELECTED_LINE_CELLS);
    showPartitionSummary(d);

    // Only ESC at a command bar gives this result; it quits at once, without the pause below.
    if (runDiskCommands(d) == RESULT_CANCELLED) {
        clearCurrentLine();
        errorWrite("処理を中止します.   ");
        return RESULT_CANCELLED;
    }

    // The closing carriage return keeps the cursor on this row, so that later output can take the
    // row over.
    errorWrite("*** 続けるにはどれかのキーを押して下さい. (ESCで終了)\r");
    if (readKey() == KEY_ESC) {
        // The end-of-program line comes next; it takes the pause line's row.
        clearCurrentLine();
        return RESULT_CANCELLED;
    }
    writeTitleBanner();
    paintAttributes(0, cursorRow(), ATTR_WHITE_REVERSE, SCREEN_WIDTH);
    printLine("  領域の確保／解放／状態変更／初期化などを行いたいﾃﾞｨｽｸﾄﾞﾗｲﾌﾞを選択して下さい.");
    return LOOP_BACK_TO_DRIVES;
}
