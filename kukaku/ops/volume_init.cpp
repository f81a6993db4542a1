#include "kukaku/ops/volume_init.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/ui/messages.h"

int16_t discardLayout(uint16_t) { return RESULT_CANCELLED; }

int16_t initialiseVolume(uint16_t) {
    showMessage("この機能はまだ使用できません.");
    return RESULT_NOTHING_TO_DO;
}
