// sonae/: SONAE, the setup tool that puts a donor's boot code into KUKAKU.EXE.
//
// The byte work of SONAE: reading a donor into the file buffer, taking its
// IPL and boot menu, the version check, the disk-numbering patch, and the
// changes to KUKAKU.EXE's boot-code area and settings block once the file
// is in the buffer.
#pragma once
#include <stdint.h>

#include "bootarea/boot_code_area.h"

// The donors in SONAE's order of preference; DONOR_OPEN is ours
// (sonae/open_donor_format.h), looked for only when none of the others is
// there.
enum DonorKind { DONOR_HDFORMAT, DONOR_DISKINIT, DONOR_FREEBSD, DONOR_OPEN };

enum : uint32_t {
    HDFORMAT_SKIP_BYTES = 32768,  // HDFORMAT.EXE's boot code lies past this
    DISKINIT_MAX_BYTES = 65520,
    FREEBSD_READ_BYTES = 8192,
    MENU_AFTER_IPL = 2048,        // NEC donors: the boot menu follows the IPL at this distance
    NUMBERING_PATCH_LIMIT = 6144, // the numbering pair starts below this offset of the menu
};

// The IPL and boot menu taken from the donor; zero until then.
extern uint8_t donorIpl[IPL_IMAGE_BYTES];
extern uint8_t donorMenu[BOOT_MENU_AREA_BYTES];
extern bool donorIplFound;  // false when FREEBSD.MBR held no IPL

// donorIpl and donorMenu zero, no IPL found.
void clearDonorImages();

// Which bytes of a donor of that kind and length go into the file buffer
// from its first byte: count bytes from the file's offset (count 0: none).
struct DonorRead {
    uint32_t offset;
    uint16_t count;
};
DonorRead donorReadRange(DonorKind kind, uint32_t length);

// The donor's bytes into the file buffer from its first byte, as much as
// its kind says; the file pointer is at the start.  Bytes that cannot be
// read are simply not there.  Returns how many were read.
uint16_t readDonor(DonorKind kind, int16_t handle, uint32_t length);

// From the donor in the buffer (bytesRead of it read) into donorIpl and
// donorMenu, with the messages.  SETUP_OK or SETUP_BAD_DONOR.
int16_t takeBootCode(DonorKind kind, uint16_t bytesRead);

// The NEC donors' menus carry the numbering pair: SONAE asks about it
// after taking their boot code.
bool asksNumbering(DonorKind kind);
// The first 03h 30h pair below NUMBERING_PATCH_LIMIT of donorMenu becomes
// 03h 2Fh; false when there is none.
bool applyNumberingPatch();
// The question and, on yes (Y, y, Enter), the patch.
void askZeroBasedNumbering();

// The version text of donorMenu: SETUP_OK (2.70 silently, 2.x0 with a
// warning) or SETUP_BAD_MENU_VERSION.  Our own menu is made for this
// layout and carries a version of its own: it passes without a look.
int16_t checkMenuVersion(DonorKind kind);

// KUKAKU.EXE of exeLength bytes in the buffer, its parts where the part
// table of its MZ header says (bootarea/exe_layout.h), each counted only
// when it starts with its signature and lies wholly inside the file.
//
// The donor's IPL (when there is one) and boot menu over the slots: the
// IPL slot at the table's boot-code offset, with either IPL head, the menu
// slot 256 bytes behind it, with the menu head.  SETUP_OK, or with its
// message and nothing changed SETUP_NO_IPL_SLOT (also for a file without
// the table, or with one that names a part outside the file or over
// another: KUKAKU's loader refuses those files too) or SETUP_NO_MENU_SLOT.
int16_t placeBootCode(uint32_t exeLength);
// The same for a boot-code area at ipl in the buffer, which must lie wholly
// within its first length bytes: the IPL slot with either IPL head, the
// menu slot behind it with the menu head.
int16_t fillBootCodeArea(uint32_t ipl, uint32_t length);
// The offset of the DisplayStyle record in KUKAKU.EXE, or -1.
int32_t findDisplayStyle(uint32_t exeLength);
// The answers of the two display questions into the record at tag.
void storeFrameShape(int32_t tag, bool rounded);
// The frame colour for the key (either case); false when the key names
// none and white was stored.
bool storeFrameColour(int32_t tag, uint8_t key);
// setupCount one higher, 255 staying 255; the message when the first-start
// marker is missing.
void raiseSetupCount(uint32_t exeLength);
