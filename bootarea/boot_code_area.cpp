#include "bootarea/boot_code_area.h"

// The area as it ships, laid out byte for byte as initialised data: the
// MS-DOS build carries these bytes in KUKAKU.EXE itself, where SONAE finds
// and replaces them, so nothing may fill them in at start-up.
//
// Places in the placeholder boot-menu image: jump at 0, spaces up to the
// title at 83 (95 bytes, the NUL at 178), the setup note at 208, its date
// at 672, the routine the jump reaches at 724, zeros to the end.

#define ZEROS_10 "\0\0\0\0\0\0\0\0\0\0"
#define NOPS_10 "\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90"
#define SPACES_10 "          "

// jmp short to offset 12, nop, nop, "IPL1", fixed bytes.
#define IPL_START "\xEB\x0A\x90\x90" "IPL1" "\0\0\0\x1E"
#define IPL_FILL                                                                    \
    NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 \
    NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10 NOPS_10
// Graphics on, palette set, back to the boot loader: loads nothing.
#define IPL_ROUTINE                                  \
    "\x50\x51"                 /* push ax, push cx */ \
    "\xB4\x40\xCD\x18"         /* graphics display on */ \
    "\xB5\xC0\xB4\x42\xCD\x18" /* graphics mode, ch = C0h */ \
    "\xB0\x00\xE6\xA8"         /* palette ports A8h, AAh, ACh, AEh */ \
    "\xB0\x00\xE6\xAA"                               \
    "\xB0\x00\xE6\xAC"                               \
    "\xB0\x04\xE6\xAE"                               \
    "\x59\x58"                 /* pop cx, pop ax */  \
    "\x90\xCB"                 /* nop, retf */
#define IPL_ZERO ZEROS_10 ZEROS_10 ZEROS_10
#define IPL_MARKER "\x55\xAA"

#define MENU_JUMP "\xE9\xD1\x02"  // jmp near to offset 724
#define MENU_SPACES \
    SPACES_10 SPACES_10 SPACES_10 SPACES_10 SPACES_10 SPACES_10 SPACES_10 SPACES_10
// The version "2.70" stands at BOOT_MENU_VERSION_OFFSET, where SONAE looks
// for a boot menu's version.
#define MENU_VERSION_HEAD "NEC PC-9821 仮ブートローダ（起動メニュープログラム）ﾊﾞｰｼﾞｮﾝ "
#define MENU_TITLE MENU_VERSION_HEAD "2.70" " KUKAKU placeholder, no loader."
#define MENU_TITLE_END ZEROS_10 ZEROS_10 ZEROS_10  // the NUL, then zeros
#define MENU_NOTE                                                                                  \
    "SONAEにてKUKAKUを最初にセットアップしてから使用してください。"                                \
    "その際カレントディレクトリに DOS 6.20のHDFORMAT.EXEとKUKAKU.EXEを置いておく必要があります。"   \
    "またMS-DOS 6.2のHDFORMAT.EXEのバージョンは6.30以上にしておいてください。"                     \
    "MS-DOS 5.0AのHDFORMAT.EXEの場合は、必ずバージョン5.50と表示されるもの以上を用意して下さい。" \
    "そうでないバージョンでは、1GB以上の領域からブートできないバグが存在します。"                 \
    "MS-DOS 3.30Dは1GB以上の領域からブートできるかわかっていません。"
#define MENU_NOTE_END ZEROS_10 "\0"
#define MENU_DATE "2021年1月20日"
#define MENU_DATE_END ZEROS_10 ZEROS_10 ZEROS_10 "\0\0\0\0\0\0\0\0\0"
#define MENU_ROUTINE                                 \
    "\x50\x51"                                       \
    "\xB4\x40\xCD\x18"                               \
    "\xB5\xC0\xB4\x40\xCD\x18"                       \
    "\xB0\x00\xE6\xA8\xE6\xAA\xE6\xAC"               \
    "\xB0\x03\xE6\xAE"                               \
    "\x59\x58"                                       \
    "\xCB"

namespace {
enum {
    IPL_FILL_OFFSET = 12,
    IPL_ROUTINE_OFFSET = 192,
    IPL_MARKER_OFFSET = 254,
    MENU_TITLE_OFFSET = 83,
    MENU_NOTE_OFFSET = 208,
    MENU_DATE_OFFSET = 672,
    MENU_ROUTINE_OFFSET = 724,
};

// Each piece ends where the next one starts.
static_assert(sizeof IPL_START - 1 == IPL_FILL_OFFSET, "IPL head");
static_assert(IPL_FILL_OFFSET + sizeof IPL_FILL - 1 == IPL_ROUTINE_OFFSET, "IPL fill");
static_assert(IPL_ROUTINE_OFFSET + sizeof IPL_ROUTINE - 1 + sizeof IPL_ZERO - 1 == IPL_MARKER_OFFSET,
              "IPL routine");
static_assert(IPL_MARKER_OFFSET + sizeof IPL_MARKER - 1 == IPL_IMAGE_BYTES, "IPL length");
static_assert(sizeof MENU_JUMP - 1 + sizeof MENU_SPACES - 1 == MENU_TITLE_OFFSET, "menu spaces");
static_assert(MENU_TITLE_OFFSET + sizeof MENU_VERSION_HEAD - 1 == BOOT_MENU_VERSION_OFFSET,
              "the version text is not where SONAE looks for it");
static_assert(MENU_TITLE_OFFSET + sizeof MENU_TITLE - 1 + sizeof MENU_TITLE_END - 1 ==
                  MENU_NOTE_OFFSET, "menu title");
static_assert(MENU_NOTE_OFFSET + sizeof MENU_NOTE - 1 + sizeof MENU_NOTE_END - 1 == MENU_DATE_OFFSET,
              "menu note");
static_assert(MENU_DATE_OFFSET + sizeof MENU_DATE - 1 + sizeof MENU_DATE_END - 1 ==
                  MENU_ROUTINE_OFFSET, "menu date");
static_assert(MENU_ROUTINE_OFFSET + sizeof MENU_ROUTINE <= BOOT_MENU_AREA_BYTES, "routine past the image");
}  // namespace

// The rest of the image after the routine is zero.
uint8_t bootCodeArea[BOOT_CODE_AREA_BYTES] =
    IPL_START IPL_FILL IPL_ROUTINE IPL_ZERO IPL_MARKER
    MENU_JUMP MENU_SPACES MENU_TITLE MENU_TITLE_END MENU_NOTE MENU_NOTE_END
    MENU_DATE MENU_DATE_END MENU_ROUTINE;
