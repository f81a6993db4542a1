// Commands whose work is not there yet.  Each stops the way its own
// "nothing to do" path does: the drive's precondition first where the
// command has one, then a one-line message, and RESULT_NOTHING_TO_DO, so
// that the command loop offers the bars again for the same drive.
#include "kukaku/ops/pending_operations.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/ui/messages.h"

namespace {
const char NOT_YET[] = "この機能はまだ使用できません.";

int16_t notYet() {
    showMessage(NOT_YET);
    return RESULT_NOTHING_TO_DO;
}

// Commands that need a partition table stop without one (its message has
// been shown); an unformatted drive's -5 is handed on as -6.
int16_t notYetWithTable(uint16_t drive) {
    if (requirePartitionTable(drive) != 0) return RESULT_NOTHING_TO_DO;
    return notYet();
}
}  // namespace

int16_t showFreeBlocks(uint16_t drive) { return notYetWithTable(drive); }
int16_t releasePartition(uint16_t drive) { return notYetWithTable(drive); }
int16_t toggleActive(uint16_t drive) { return notYetWithTable(drive); }
int16_t toggleBootable(uint16_t drive) { return notYetWithTable(drive); }
int16_t renamePartition(uint16_t drive) { return notYetWithTable(drive); }
int16_t changeSystemId(uint16_t drive) { return notYetWithTable(drive); }
int16_t setDiskSignature(uint16_t drive) { return notYetWithTable(drive); }
int16_t writeIplAndBootMenu(uint16_t drive) {
    // Neither form: nothing is shown, the command loop says it stopped.
    if (!(driveTable[drive].layoutKind & (KIND_PC98 | KIND_MBR))) return RESULT_NOTHING_TO_DO;
    return notYet();
}
int16_t initialiseVolume(uint16_t) { return notYet(); }
