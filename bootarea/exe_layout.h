// Where the boot-code area and the settings block lie inside KUKAKU.EXE,
// and the signatures that mark them there.  SONAE reads the whole file
// into one 64 KiB buffer, so the file stays below 64 KiB and each part
// starts inside its search window; no earlier bytes of the file repeat a
// signature.  Once SONAE has run, the donor's code lies in the file too,
// and its bytes may hold any signature: SONAE goes by the part table
// below, never by a search of the whole file.
#pragma once
#include <stdint.h>

#include "bootarea/boot_code_area.h"
#include "bootarea/settings_block.h"

// Short jump, two NOPs, "IPL1": the shipped template and NEC's IPLs.
extern const uint8_t IPL_HEAD_NOP[SIGNATURE_BYTES];
// Short jump, two zero bytes, "IPL1": the IPL of FREEBSD.MBR.
extern const uint8_t IPL_HEAD_ZERO[SIGNATURE_BYTES];
// Near jump and five spaces: the start of a boot-menu image.
extern const uint8_t BOOT_MENU_HEAD[SIGNATURE_BYTES];

enum {
    EXE_MAX_BYTES = 65535,
    SEARCH_WINDOW = 61440,      // start offsets searched for the 8-byte heads and tags
    TAG_SEARCH_WINDOW = 49152,  // start offsets searched for the 4-byte tag
};

// KUKAKU.EXE (dos/program.ld) lays the parts out where its code ends, the
// settings block before the boot code, so that no boot code SONAE brings in
// can hide its tags; and it records where in its MZ header: the tag "KKPT"
// at EXE_PART_TABLE_OFFSET, then three little-endian words, the file
// offsets of the DisplayStyle record, the first-start marker and the
// boot-code area.  SONAE.EXE has the table with three zeros.
enum {
    EXE_PART_TABLE_OFFSET = 28,
    EXE_PART_TABLE_TAG_BYTES = 4,
    EXE_PART_TABLE_BYTES = EXE_PART_TABLE_TAG_BYTES + 3 * 2,
    // The words' offsets from the tag.
    EXE_PART_DISPLAY_STYLE_WORD = EXE_PART_TABLE_TAG_BYTES,
    EXE_PART_FIRST_START_WORD = EXE_PART_TABLE_TAG_BYTES + 2,
    EXE_PART_BOOT_CODE_WORD = EXE_PART_TABLE_TAG_BYTES + 4,
};
extern const uint8_t EXE_PART_TABLE_TAG[EXE_PART_TABLE_TAG_BYTES];  // "KKPT"

// The file offsets the part table gives.
struct ExeParts {
    uint16_t displayStyle;
    uint16_t firstStart;
    uint16_t bootCode;
};

// What the part table of a file is worth.
typedef int16_t PartTableCheck;
enum : PartTableCheck {
    PART_TABLE_OK = 0,
    PART_TABLE_MISSING = 1,   // the file is too short for it, no tag, or three zeros
    PART_TABLE_PAST_END = 2,  // a part does not lie wholly inside the file
    PART_TABLE_OVERLAP = 3,   // two parts, or a part and the table, share bytes
};

// The one reader of the part table, for KUKAKU's loader and for SONAE:
// table is the EXE_PART_TABLE_BYTES from EXE_PART_TABLE_OFFSET of a file
// of fileLength bytes (not looked at when the file is too short to hold
// them).  No build of ours gives anything but PART_TABLE_OK; a part past
// the end or over another would take an answer, the count or the boot
// code to bytes that are not that part's.
PartTableCheck readPartTable(const uint8_t* table, uint32_t fileLength, ExeParts& parts);
