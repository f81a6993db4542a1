#include "sonae/boot_code_extraction.h"

#include <string.h>

#include "bootarea/exe_layout.h"
#include "sonae/dos_files.h"
#include "sonae/file_buffer.h"
#include "sonae/open_donor_format.h"
#include "sonae/setup_codes.h"
#include "sonae/setup_console.h"

uint8_t donorIpl[IPL_IMAGE_BYTES];
uint8_t donorMenu[BOOT_MENU_AREA_BYTES];
bool donorIplFound = false;

const char OPEN_DONOR_NAME[] = "OPENBOOT.BIN";
const uint8_t OPEN_DONOR_MAGIC[OPEN_DONOR_MAGIC_BYTES] = {'K', 'U', 'K', 'A', 'K', 'U', ' ', 'O',
                                                         'P', 'E', 'N', 'B', 'O', 'O', 'T', 0x1A};

namespace {
enum : uint8_t {
    NUMBERING_LEAD = 0x03,
    NUMBERING_ONE = 0x30,
    NUMBERING_ZERO = 0x2F,
    SQUARE_CORNER = 0x98,   // top-left; the other three follow
    ROUNDED_CORNER = 0x9C,
    WHITE_FRAME = 0xE1,
    WHITE_REVERSE_FRAME = 0xE5,
    GREEN_CHOSEN = 0x81,
};
enum { VERSION_BYTES = 4, CORNER_COUNT = 4 };

// Byte offsets from the DisplayStyle tag.
enum : uint32_t {
    STYLE_FRAME_BYTE = DISPLAY_STYLE_TAG_BYTES + 2 * STYLE_FRAME_ATTRIBUTE,
    STYLE_CHOSEN_BYTE = DISPLAY_STYLE_TAG_BYTES + 2 * STYLE_CHOSEN_ATTRIBUTE,
    STYLE_FIRST_CORNER_BYTE = DISPLAY_STYLE_TAG_BYTES + 2 * STYLE_CORNER_TOP_LEFT,
};

struct ColourKey {
    uint8_t letter;  // upper case
    uint8_t frame;
};
const ColourKey COLOUR_KEYS[] = {
    {'B', 0x21}, {'R', 0x41}, {'M', 0x61}, {'G', 0x81}, {'C', 0xA1}, {'Y', 0xC1},
};

const char ACCEPTED_VERSION[] = "2.70";

void setBufferByte(uint32_t offset, uint8_t value) { copyToFileBuffer(offset, &value, 1); }

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// The count bytes at offset equal the given ones, all of them inside the
// file (the buffer past its end still holds the donor's bytes).
bool fileHolds(uint32_t offset, const uint8_t* bytes, uint16_t count, uint32_t exeLength) {
    if (offset > exeLength || count > exeLength - offset) return false;
    for (uint16_t i = 0; i < count; ++i)
        if (fileBufferByte(offset + i) != bytes[i]) return false;
    return true;
}

PartTableCheck checkTableOfFile(uint32_t exeLength, ExeParts& parts) {
    uint8_t table[EXE_PART_TABLE_BYTES];
    copyFromFileBuffer(table, EXE_PART_TABLE_OFFSET, EXE_PART_TABLE_BYTES);
    return readPartTable(table, exeLength, parts);
}

// False when the file has no part table, or one that names a part outside
// the file or over another part or the table.
bool tableOfFile(uint32_t exeLength, ExeParts& parts) {
    return checkTableOfFile(exeLength, parts) == PART_TABLE_OK;
}

// A part of partBytes at offset, starting with its signature and lying
// wholly inside the file.
bool partAt(uint32_t offset, const uint8_t* signature, uint16_t count, uint32_t partBytes, uint32_t exeLength) {
    return partBytes <= exeLength && offset <= exeLength - partBytes &&
           fileHolds(offset, signature, count, exeLength);
}

// The settings part the table names, or -1 when the file has no table or
// the part is not there.
int32_t tabledPart(uint16_t ExeParts::*where, const uint8_t* tag, uint16_t tagBytes, uint32_t partBytes,
                   uint32_t exeLength) {
    ExeParts parts;
    if (!tableOfFile(exeLength, parts) || !partAt(parts.*where, tag, tagBytes, partBytes, exeLength)) return -1;
    return int32_t(parts.*where);
}

int32_t findInDonor(const uint8_t* signature) {
    return findInFileBuffer(signature, SIGNATURE_BYTES, SEARCH_WINDOW, FILE_BUFFER_REACH);
}

int16_t takeNecBootCode(DonorKind kind) {
    int32_t p = findInDonor(IPL_HEAD_NOP);
    if (p < 0) {
        printText(kind == DONOR_HDFORMAT ? "HDFORMAT.EXEが正しくないようです.\r\n"
                                         : "DISKINIT.EXEが正しくないようです.\r\n");
        return SETUP_BAD_DONOR;
    }
    printText("IPLコードをみつけました.\r\n");
    copyFromFileBuffer(donorIpl, uint32_t(p), IPL_IMAGE_BYTES);
    donorIplFound = true;
    printText("固定ディスク起動メニューをみつけました.\r\n");
    copyFromFileBuffer(donorMenu, uint32_t(p) + MENU_AFTER_IPL, BOOT_MENU_AREA_BYTES);
    return SETUP_OK;
}

int16_t takeFreeBsdBootCode() {
    int32_t p = findInDonor(IPL_HEAD_ZERO);
    if (p >= 0) {
        copyFromFileBuffer(donorIpl, uint32_t(p), IPL_IMAGE_BYTES);
        donorIplFound = true;
    } else {
        printText("FreeBSD.MBRが正しくないようです.\r\n");
    }
    int32_t q = findInDonor(BOOT_MENU_HEAD);
    if (q < 0) {
        printText("FreeBSD.MBRが正しくないようです.\r\n");
        return SETUP_BAD_DONOR;
    }
    copyFromFileBuffer(donorMenu, uint32_t(q), BOOT_MENU_AREA_BYTES);
    return SETUP_OK;
}

int16_t noIplSlot() {
    printText("KUKAKUの中のIPLの位置を特定できませんでした.\r\n");
    return SETUP_NO_IPL_SLOT;
}

// Ours: the magic, then the IPL at its head and the menu at the first
// menu head behind it, the whole menu among the bytes read.
int16_t takeOpenBootCode(uint16_t bytesRead) {
    bool magic = bytesRead >= OPEN_DONOR_MAGIC_BYTES;
    for (uint16_t i = 0; magic && i < OPEN_DONOR_MAGIC_BYTES; ++i)
        magic = fileBufferByte(i) == OPEN_DONOR_MAGIC[i];
    int32_t p = magic ? findInFileBuffer(IPL_HEAD_NOP, SIGNATURE_BYTES, SEARCH_WINDOW, bytesRead) : -1;
    int32_t q = p >= 0 ? findInFileBuffer(BOOT_MENU_HEAD, SIGNATURE_BYTES, SEARCH_WINDOW, bytesRead) : -1;
    if (q < p + int32_t(IPL_IMAGE_BYTES) || uint32_t(q) + BOOT_MENU_AREA_BYTES > bytesRead) {
        printText("OPENBOOT.BINが正しくないようです.\r\n");
        return SETUP_BAD_DONOR;
    }
    copyFromFileBuffer(donorIpl, uint32_t(p), IPL_IMAGE_BYTES);
    donorIplFound = true;
    copyFromFileBuffer(donorMenu, uint32_t(q), BOOT_MENU_AREA_BYTES);
    return SETUP_OK;
}
}  // namespace

void clearDonorImages() {
    memset(donorIpl, 0, sizeof donorIpl);
    memset(donorMenu, 0, sizeof donorMenu);
    donorIplFound = false;
}

DonorRead donorReadRange(DonorKind kind, uint32_t length) {
    DonorRead r = {0, 0};
    switch (kind) {
    case DONOR_HDFORMAT:
        // The count is kept in 16 bits, as the file's length past the skip.
        if (length > HDFORMAT_SKIP_BYTES) {
            r.offset = HDFORMAT_SKIP_BYTES;
            r.count = uint16_t(length - HDFORMAT_SKIP_BYTES);
        }
        break;
    case DONOR_DISKINIT:
        r.count = uint16_t(length < DISKINIT_MAX_BYTES ? length : DISKINIT_MAX_BYTES);
        break;
    case DONOR_FREEBSD:
        r.count = FREEBSD_READ_BYTES;
        break;
    case DONOR_OPEN:
        r.count = OPEN_DONOR_READ_BYTES;
        break;
    }
    return r;
}

uint16_t readDonor(DonorKind kind, int16_t handle, uint32_t length) {
    DonorRead r = donorReadRange(kind, length);
    if (r.count == 0 || (r.offset != 0 && !seekTo(handle, r.offset))) return 0;
    int32_t got = readFile(handle, fileBufferAt(0), r.count);
    return got > 0 ? uint16_t(got) : 0;
}

int16_t takeBootCode(DonorKind kind, uint16_t bytesRead) {
    switch (kind) {
    case DONOR_FREEBSD: return takeFreeBsdBootCode();
    case DONOR_OPEN: return takeOpenBootCode(bytesRead);
    case DONOR_HDFORMAT:
    case DONOR_DISKINIT: break;
    }
    return takeNecBootCode(kind);
}

bool asksNumbering(DonorKind kind) { return kind == DONOR_HDFORMAT || kind == DONOR_DISKINIT; }

bool applyNumberingPatch() {
    for (uint32_t i = 0; i < NUMBERING_PATCH_LIMIT; ++i) {
        if (donorMenu[i] == NUMBERING_LEAD && donorMenu[i + 1] == NUMBERING_ONE) {
            donorMenu[i + 1] = NUMBERING_ZERO;
            return true;
        }
    }
    return false;
}

void askZeroBasedNumbering() {
    printConsole("ディスク番号表記を＃０から始まるようにしますか？(y/n) ");
    uint8_t key = readKeyNoEcho();
    if (key == 'Y' || key == 'y' || key == KEY_ENTER) {
        if (applyNumberingPatch()) printConsole("\rディスク番号表記の基底を＃０からとなるように変更しました.\r\n");
        printConsole("\r\n");
    } else {
        printText("  しません.\r\n");
    }
}

int16_t checkMenuVersion(DonorKind kind) {
    if (kind == DONOR_OPEN) return SETUP_OK;
    char v[VERSION_BYTES + 1];
    memcpy(v, donorMenu + BOOT_MENU_VERSION_OFFSET, VERSION_BYTES);
    v[VERSION_BYTES] = 0;
    bool exact = true;
    for (int i = 0; i < VERSION_BYTES; ++i)
        if (upper(uint8_t(v[i])) != uint8_t(ACCEPTED_VERSION[i])) exact = false;
    if (exact) return SETUP_OK;
    // 2.x0 for any third character: taken, with a warning.
    if (v[0] == '2' && v[1] == '.' && v[3] == '0') {
        printText("起動メニューのバージョンは, \x1b[36m");
        printText(v);
        printText("\x1b[mです.\r\n");
        printText("\x1b[33m起動メニューのバージョンが 2.70でないと数々の問題が発生します.\x1b[m\r\n");
        return SETUP_OK;
    }
    printText("起動メニューのプログラムが適当でないようです.\r\n");
    return SETUP_BAD_MENU_VERSION;
}

int16_t findBootCodeSlots(uint32_t ipl, uint32_t length);
void fillFoundSlots(uint32_t ipl);

int16_t placeBootCode(uint32_t exeLength) {
    // Both slots are found before either is written, so that a refusal
    // leaves the buffer as it was read.  After a run the file holds a
    // donor's code, whose bytes may hold any head: the IPL slot is where
    // the part table says, the menu slot directly behind it, never a head
    // found elsewhere.  A file without the table is refused, as nothing
    // then tells the slot from a head inside code brought in before.  A
    // table that names a part past the end still names the slots, so that
    // a file cut short is told by the slot it cuts; it is refused after
    // them all the same, as KUKAKU's loader refuses it.
    ExeParts parts;
    PartTableCheck table = checkTableOfFile(exeLength, parts);
    if (table != PART_TABLE_OK && table != PART_TABLE_PAST_END) return noIplSlot();
    int16_t found = findBootCodeSlots(parts.bootCode, exeLength);
    if (found != SETUP_OK) return found;
    if (table != PART_TABLE_OK) return noIplSlot();
    fillFoundSlots(parts.bootCode);
    return SETUP_OK;
}

// The IPL slot at ipl and the menu slot behind it, each with its head and
// whole within length.
int16_t findBootCodeSlots(uint32_t ipl, uint32_t length) {
    if (!(partAt(ipl, IPL_HEAD_NOP, SIGNATURE_BYTES, IPL_IMAGE_BYTES, length) ||
          partAt(ipl, IPL_HEAD_ZERO, SIGNATURE_BYTES, IPL_IMAGE_BYTES, length)))
        return noIplSlot();
    if (!partAt(ipl + IPL_IMAGE_BYTES, BOOT_MENU_HEAD, SIGNATURE_BYTES, BOOT_MENU_AREA_BYTES, length)) {
        printText("KUKAKUの中のBOOT MENUの位置を特定できませんでした.\r\n");
        return SETUP_NO_MENU_SLOT;
    }
    return SETUP_OK;
}

void fillFoundSlots(uint32_t ipl) {
    // Without a donor IPL the template stays: an empty image would leave
    // KUKAKU writing a sector of zeros as the IPL.
    if (donorIplFound) copyToFileBuffer(ipl, donorIpl, IPL_IMAGE_BYTES);
    copyToFileBuffer(ipl + IPL_IMAGE_BYTES, donorMenu, BOOT_MENU_AREA_BYTES);
}

int16_t fillBootCodeArea(uint32_t ipl, uint32_t length) {
    int16_t found = findBootCodeSlots(ipl, length);
    if (found == SETUP_OK) fillFoundSlots(ipl);
    return found;
}

int32_t findDisplayStyle(uint32_t exeLength) {
    return tabledPart(&ExeParts::displayStyle, DISPLAY_STYLE_TAG, DISPLAY_STYLE_TAG_BYTES,
                      DISPLAY_STYLE_BYTES, exeLength);
}

void storeFrameShape(int32_t tag, bool rounded) {
    uint8_t first = rounded ? ROUNDED_CORNER : SQUARE_CORNER;
    for (int i = 0; i < CORNER_COUNT; ++i)
        setBufferByte(uint32_t(tag) + STYLE_FIRST_CORNER_BYTE + 2 * uint32_t(i), uint8_t(first + i));
}

bool storeFrameColour(int32_t tag, uint8_t key) {
    uint32_t t = uint32_t(tag);
    setBufferByte(t + STYLE_FRAME_BYTE, WHITE_FRAME);
    uint8_t letter = upper(key);
    if (letter == 'A') {
        setBufferByte(t + STYLE_FRAME_BYTE, WHITE_REVERSE_FRAME);
        setBufferByte(t + STYLE_CHOSEN_BYTE, GREEN_CHOSEN);
        return true;
    }
    for (const ColourKey& c : COLOUR_KEYS) {
        if (c.letter == letter) {
            setBufferByte(t + STYLE_FRAME_BYTE, c.frame);
            return true;
        }
    }
    return false;
}

void raiseSetupCount(uint32_t exeLength) {
    int32_t f = tabledPart(&ExeParts::firstStart, FIRST_START_TAG, FIRST_START_TAG_BYTES, FIRST_START_BYTES,
                           exeLength);
    if (f < 0) {
        printText("初回起動マーカがみつかりません.\r\n");
        return;
    }
    uint32_t at = uint32_t(f) + FIRST_START_TAG_BYTES;
    uint8_t count = fileBufferByte(at);
    if (count != 0xFF) setBufferByte(at, uint8_t(count + 1));
}
