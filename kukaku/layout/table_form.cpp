#include "kukaku/layout/table_form.h"

#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/pc98_table_format.h"

namespace {
enum {
    SMALL_SECTOR_BYTES = 256,
    PCAT_UNIT_SECTORS = 2048,        // 1 MiB of 512-byte sectors
    PCAT_FIRST_FREE_SECTOR = 2048,   // the first MiB stays for the MBR and its boot code
};
}  // namespace

// The start area mirrors the disk's first bytes on 512-byte sectors.
static_assert(int(START_PC98_TABLE) == PC98_TABLE_SECTOR * PC98_TABLE_BYTES,
              "the table image is sector 1");
static_assert(int(START_SIGNATURE_SECTOR) == PC98_SIGNATURE_SECTOR * PC98_SIGNATURE_BYTES,
              "the signature sector's image is sector 16");
static_assert(MBR_ENTRIES + MBR_ENTRY_COUNT * MBR_ENTRY_BYTES == MBR_BOOT_MARK,
              "the four PC/AT entries end at the boot mark");

const TableFormFacts tableForms[TABLE_FORM_COUNT] = {
    // TABLE_FORM_NONE
    {0, 0, 0, 0},
    // TABLE_FORM_PCAT: four entries in sector 0; partitions from 1 MiB on
    {MBR_ENTRY_COUNT, MBR_ENTRY_COUNT, PCAT_UNIT_SECTORS, PCAT_FIRST_FREE_SECTOR},
    // TABLE_FORM_PC98: the table sector, in whole cylinders
    {PC98_ENTRIES_512, PC98_ENTRIES_256, 0, 0},
};

uint16_t tableCapacity(TableForm form, uint16_t sectorSize) {
    const TableFormFacts& f = tableFormFacts(form);
    return sectorSize == SMALL_SECTOR_BYTES ? f.entriesSmall : f.entries;
}

uint32_t allocationUnitOf(TableForm form, const DriveRecord& d) {
    if (form == TABLE_FORM_NONE) return 0;
    const TableFormFacts& f = tableFormFacts(form);
    return f.allocationUnit != 0 ? f.allocationUnit : sectorsPerCylinder(d);
}
