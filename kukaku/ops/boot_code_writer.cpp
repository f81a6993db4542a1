#include "kukaku/ops/boot_code_writer.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/ui/messages.h"

uint16_t iplwareCheckFlag = 1;

int16_t writeIplAndBootMenu(uint16_t drive) {
    // Neither form: nothing is shown, the command loop says it stopped.
    if (!(driveTable[drive].layoutKind & (KIND_PC98 | KIND_MBR))) return RESULT_NOTHING_TO_DO;
    showMessage("この機能はまだ使用できません.");
    return RESULT_NOTHING_TO_DO;
}
