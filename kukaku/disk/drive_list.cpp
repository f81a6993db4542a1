#include "kukaku/disk/drive_list.h"

#include "kukaku/control/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/ui/messages.h"

// Until the disk BIOS is reached, the scan finds nothing.
int16_t scanAndReport() {
    driveCount = 0;
    reportNoDrives();
    return RESULT_NOTHING_TO_DO;
}
