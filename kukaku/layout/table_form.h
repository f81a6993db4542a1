// What a partition-table form is.  A LayoutKind names what was seen at the
// start of a disk; only two of them carry a table the program manages, and
// everything the rest of the program needs to know about such a table is
// answered here, from one row per form.  The reader, the writer and
// boot-code writing each keep one switch over TableForm for what the forms
// do differently; a new form is a row below and a case in each of them.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/layout_kinds.h"

enum TableForm : uint8_t {
    TABLE_FORM_NONE = 0,  // unformatted, or a layout the program only names
    TABLE_FORM_PCAT = 1,  // the PC/AT master boot record
    TABLE_FORM_PC98 = 2,  // the PC-98 table in sector 1
    TABLE_FORM_COUNT = 3,
};

// One form's facts, as plain data.  Where its entries lie and how they
// are laid out is its format header's (mbr_format.h, pc98_table_format.h).
struct TableFormFacts {
    uint16_t entries;           // capacity on sectors of 512 bytes and more
    uint16_t entriesSmall;      // capacity on 256-byte sectors
    uint32_t allocationUnit;    // sectors; 0: one cylinder of the drive
    uint32_t firstFreeSector;   // where a partition may begin; 0: the drive decides
};

extern const TableFormFacts tableForms[TABLE_FORM_COUNT];

// The form whose table the program reads and writes on a disk of this kind.
// The PC-98 bit decides first: a PC-98 disk may also carry PC/AT traits.
inline TableForm tableFormOf(uint16_t layoutKind) {
    if (layoutKind & KIND_PC98) return TABLE_FORM_PC98;
    if (layoutKind & KIND_MBR) return TABLE_FORM_PCAT;
    return TABLE_FORM_NONE;
}
inline bool isPc98Form(uint16_t layoutKind) { return tableFormOf(layoutKind) == TABLE_FORM_PC98; }
inline bool isPcatForm(uint16_t layoutKind) { return tableFormOf(layoutKind) == TABLE_FORM_PCAT; }

inline const TableFormFacts& tableFormFacts(TableForm form) { return tableForms[form]; }

// Entries the form's table holds on a disk with this sector length; 0 for
// TABLE_FORM_NONE.
uint16_t tableCapacity(TableForm form, uint16_t sectorSize);
// Sectors per cylinder, which the cylinder fields of both forms count in,
// is sectorsPerCylinder(d), beside the drive record.
//
// The drive's allocation unit in its form: whole cylinders on PC-98 disks,
// 1 MiB of 512-byte sectors on PC/AT disks; 0 for TABLE_FORM_NONE.
uint32_t allocationUnitOf(TableForm form, const DriveRecord& d);
