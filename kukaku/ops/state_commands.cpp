#include "kukaku/ops/state_commands.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/ui/messages.h"

namespace {
// Not built yet: the drive's precondition, then a one-line message.
int16_t notYetWithTable(uint16_t drive) {
    if (requirePartitionTable(drive) != 0) return RESULT_NOTHING_TO_DO;
    showMessage("この機能はまだ使用できません.");
    return RESULT_NOTHING_TO_DO;
}
}  // namespace

int16_t toggleActive(uint16_t drive) { return notYetWithTable(drive); }
int16_t toggleBootable(uint16_t drive) { return notYetWithTable(drive); }
int16_t renamePartition(uint16_t drive) { return notYetWithTable(drive); }
int16_t changeSystemId(uint16_t drive) { return notYetWithTable(drive); }
int16_t setDiskSignature(uint16_t drive) { return notYetWithTable(drive); }
