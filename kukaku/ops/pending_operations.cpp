// Commands whose work is not there yet.  Each stops the way its own
// "nothing to do" path does: a one-line message and RESULT_NOTHING_TO_DO,
// so that the command loop offers the bars again for the same drive.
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
}  // namespace

int16_t writeIplAndBootMenu(uint16_t drive) {
    // Neither form: nothing is shown, the command loop says it stopped.
    if (!(driveTable[drive].layoutKind & (KIND_PC98 | KIND_MBR))) return RESULT_NOTHING_TO_DO;
    return notYet();
}
int16_t initialiseVolume(uint16_t) { return notYet(); }
