#include "bootarea/exe_layout.h"

#include <string.h>

#include "runtime/byte_order.h"

const uint8_t IPL_HEAD_NOP[SIGNATURE_BYTES] = {0xEB, 0x0A, 0x90, 0x90, 0x49, 0x50, 0x4C, 0x31};
const uint8_t IPL_HEAD_ZERO[SIGNATURE_BYTES] = {0xEB, 0x09, 0x00, 0x00, 0x49, 0x50, 0x4C, 0x31};
const uint8_t BOOT_MENU_HEAD[SIGNATURE_BYTES] = {0xE9, 0xD1, 0x02, 0x20, 0x20, 0x20, 0x20, 0x20};
const uint8_t EXE_PART_TABLE_TAG[EXE_PART_TABLE_TAG_BYTES] = {'K', 'K', 'P', 'T'};

PartTableCheck readPartTable(const uint8_t* table, uint32_t fileLength, ExeParts& parts) {
    if (fileLength < uint32_t(EXE_PART_TABLE_OFFSET + EXE_PART_TABLE_BYTES) ||
        memcmp(table, EXE_PART_TABLE_TAG, EXE_PART_TABLE_TAG_BYTES) != 0)
        return PART_TABLE_MISSING;
    parts.displayStyle = load16(table + EXE_PART_DISPLAY_STYLE_WORD);
    parts.firstStart = load16(table + EXE_PART_FIRST_START_WORD);
    parts.bootCode = load16(table + EXE_PART_BOOT_CODE_WORD);
    // Three zeros: SONAE.EXE's table, a program without the parts.
    if (parts.displayStyle == 0 && parts.firstStart == 0 && parts.bootCode == 0) return PART_TABLE_MISSING;
    const uint32_t start[] = {EXE_PART_TABLE_OFFSET, parts.displayStyle, parts.firstStart, parts.bootCode};
    const uint32_t bytes[] = {EXE_PART_TABLE_BYTES, DISPLAY_STYLE_BYTES, FIRST_START_BYTES, BOOT_CODE_AREA_BYTES};
    for (int i = 1; i < 4; ++i)
        if (start[i] > fileLength || bytes[i] > fileLength - start[i]) return PART_TABLE_PAST_END;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (start[i] + bytes[i] > start[j] && start[j] + bytes[j] > start[i]) return PART_TABLE_OVERLAP;
    return PART_TABLE_OK;
}
