#include "bootarea/boot_code_area.h"

#include <string.h>

uint8_t bootCodeArea[BOOT_CODE_AREA_BYTES];

namespace {
// Places in the placeholder boot-menu image.
enum {
    MENU_TITLE_OFFSET = 83,
    MENU_TITLE_BYTES = 95,  // up to offset 177, the NUL at 178
    MENU_NOTE_OFFSET = 208,
    MENU_NOTE_BYTES = 455,  // room up to offset 662
    MENU_DATE_OFFSET = 672,
    MENU_DATE_BYTES = 13,
    MENU_ROUTINE_OFFSET = 724,
    IPL_FILL_OFFSET = 12,
    IPL_ROUTINE_OFFSET = 192,
    IPL_MARKER_OFFSET = 254,
};

const uint8_t IPL_START[IPL_FILL_OFFSET] = {
    0xEB, 0x0A,              // jmp short to offset 12
    0x90, 0x90,              // nop, nop
    0x49, 0x50, 0x4C, 0x31,  // "IPL1"
    0x00, 0x00, 0x00, 0x1E,
};

// Graphics on, palette set, back to the boot loader: loads nothing.
const uint8_t IPL_ROUTINE[32] = {
    0x50, 0x51,              // push ax, push cx
    0xB4, 0x40, 0xCD, 0x18,  // graphics display on
    0xB5, 0xC0, 0xB4, 0x42, 0xCD, 0x18,  // graphics mode, ch = C0h
    0xB0, 0x00, 0xE6, 0xA8,  // palette ports A8h, AAh, ACh, AEh
    0xB0, 0x00, 0xE6, 0xAA,
    0xB0, 0x00, 0xE6, 0xAC,
    0xB0, 0x04, 0xE6, 0xAE,
    0x59, 0x58,              // pop cx, pop ax
    0x90, 0xCB,              // nop, retf
};

const uint8_t MENU_JUMP[3] = {0xE9, 0xD1, 0x02};  // jmp near to offset 724

const uint8_t MENU_ROUTINE[27] = {
    0x50, 0x51,
    0xB4, 0x40, 0xCD, 0x18,
    0xB5, 0xC0, 0xB4, 0x40, 0xCD, 0x18,
    0xB0, 0x00, 0xE6, 0xA8, 0xE6, 0xAA, 0xE6, 0xAC,
    0xB0, 0x03, 0xE6, 0xAE,
    0x59, 0x58,
    0xCB,
};

// The version "2.70" stands at BOOT_MENU_VERSION_OFFSET, where SONAE looks
// for a boot menu's version.
const char MENU_TITLE[] =
    "NEC PC-9821 仮ブートローダ（起動メニュープログラム）ﾊﾞｰｼﾞｮﾝ 2.70"
    " KUKAKU placeholder, no loader.";
const char MENU_VERSION_HEAD[] = "NEC PC-9821 仮ブートローダ（起動メニュープログラム）ﾊﾞｰｼﾞｮﾝ ";

const char MENU_NOTE[] =
    "SONAEにてKUKAKUを最初にセットアップしてから使用してください。"
    "その際カレントディレクトリに DOS 6.20のHDFORMAT.EXEとKUKAKU.EXEを置いておく必要があります。"
    "またMS-DOS 6.2のHDFORMAT.EXEのバージョンは6.30以上にしておいてください。"
    "MS-DOS 5.0AのHDFORMAT.EXEの場合は、必ずバージョン5.50と表示されるもの以上を用意して下さい。"
    "そうでないバージョンでは、1GB以上の領域からブートできないバグが存在します。"
    "MS-DOS 3.30Dは1GB以上の領域からブートできるかわかっていません。";

const char MENU_DATE[] = "2021年1月20日";

static_assert(sizeof MENU_TITLE - 1 == MENU_TITLE_BYTES, "the title fills offsets 83 to 177");
static_assert(MENU_TITLE_OFFSET + sizeof MENU_VERSION_HEAD - 1 == BOOT_MENU_VERSION_OFFSET,
              "the version text is not where SONAE looks for it");
static_assert(sizeof MENU_NOTE - 1 <= MENU_NOTE_BYTES, "the note overruns its room");
static_assert(sizeof MENU_DATE - 1 == MENU_DATE_BYTES, "the date is 13 bytes");
static_assert(MENU_ROUTINE_OFFSET + sizeof MENU_ROUTINE <= BOOT_MENU_AREA_BYTES, "routine past the image");

// Filled before main, so the shipped placeholders are there whenever no
// program image has been loaded over them.
const bool shippedBootCodeLoaded = (loadShippedBootCode(), true);
}  // namespace

void loadShippedBootCode() {
    memset(bootCodeArea, 0, sizeof bootCodeArea);

    uint8_t* ipl = iplTemplate();
    memcpy(ipl, IPL_START, sizeof IPL_START);
    memset(ipl + IPL_FILL_OFFSET, 0x90, IPL_ROUTINE_OFFSET - IPL_FILL_OFFSET);
    memcpy(ipl + IPL_ROUTINE_OFFSET, IPL_ROUTINE, sizeof IPL_ROUTINE);
    ipl[IPL_MARKER_OFFSET] = 0x55;
    ipl[IPL_MARKER_OFFSET + 1] = 0xAA;

    uint8_t* menu = bootMenuImage();
    memcpy(menu, MENU_JUMP, sizeof MENU_JUMP);
    memset(menu + sizeof MENU_JUMP, ' ', MENU_TITLE_OFFSET - sizeof MENU_JUMP);
    memcpy(menu + MENU_TITLE_OFFSET, MENU_TITLE, MENU_TITLE_BYTES);
    memcpy(menu + MENU_NOTE_OFFSET, MENU_NOTE, sizeof MENU_NOTE - 1);
    memcpy(menu + MENU_DATE_OFFSET, MENU_DATE, MENU_DATE_BYTES);
    memcpy(menu + MENU_ROUTINE_OFFSET, MENU_ROUTINE, sizeof MENU_ROUTINE);
}
