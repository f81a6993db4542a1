#include "sonae/boot_code_extraction.h"

#include <string.h>

#include "bootarea/exe_layout.h"
#include "sonae/dos_files.h"
#include "sonae/file_buffer.h"
#include "sonae/setup_codes.h"
#include "sonae/setup_console.h"

uint8_t donorIpl[IPL_IMAGE_BYTES];
uint8_t donorMenu[BOOT_MENU_AREA_BYTES];
bool donorIplFound = false;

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

void readInto(int16_t handle, uint32_t count) {
    if (count > 0xFFFF) count = 0xFFFF;
    if (count > 0) readFile(handle, fileBufferAt(0), uint16_t(count));
}

void setBufferByte(uint32_t offset, uint8_t value) { copyToFileBuffer(offset, &value, 1); }

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// A find in KUKAKU.EXE: the first occurrence in the window, counted only
// when the part that starts there lies wholly inside the file.
int32_t findPart(const uint8_t* signature, uint16_t count, uint32_t window, uint32_t exeLength,
                 uint32_t partBytes) {
    int32_t at = findInFileBuffer(signature, count, window, exeLength);
    if (at < 0 || uint32_t(at) + partBytes > exeLength) return -1;
    return at;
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
    askZeroBasedNumbering();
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
}  // namespace

void readDonor(DonorKind kind, int16_t handle, uint32_t length) {
    switch (kind) {
    case DONOR_HDFORMAT:
        // The count is kept in 16 bits, as the file's length past the skip.
        if (length > HDFORMAT_SKIP_BYTES && seekTo(handle, HDFORMAT_SKIP_BYTES))
            readInto(handle, uint16_t(length - HDFORMAT_SKIP_BYTES));
        break;
    case DONOR_DISKINIT:
        readInto(handle, length < DISKINIT_MAX_BYTES ? length : DISKINIT_MAX_BYTES);
        break;
    case DONOR_FREEBSD:
        readInto(handle, FREEBSD_READ_BYTES);
        break;
    }
}

int16_t takeBootCode(DonorKind kind) {
    return kind == DONOR_FREEBSD ? takeFreeBsdBootCode() : takeNecBootCode(kind);
}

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

int16_t checkMenuVersion() {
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

int16_t placeBootCode(uint32_t exeLength) {
    int32_t ipl = findPart(IPL_HEAD_NOP, SIGNATURE_BYTES, SEARCH_WINDOW, exeLength, IPL_IMAGE_BYTES);
    if (ipl < 0) ipl = findPart(IPL_HEAD_ZERO, SIGNATURE_BYTES, SEARCH_WINDOW, exeLength, IPL_IMAGE_BYTES);
    if (ipl < 0) {
        printText("KUKAKUの中のIPLの位置を特定できませんでした.\r\n");
        return SETUP_NO_IPL_SLOT;
    }
    int32_t menu = findPart(BOOT_MENU_HEAD, SIGNATURE_BYTES, SEARCH_WINDOW, exeLength, BOOT_MENU_AREA_BYTES);
    if (menu < 0) {
        printText("KUKAKUの中のBOOT MENUの位置を特定できませんでした.\r\n");
        return SETUP_NO_MENU_SLOT;
    }
    // Without a donor IPL the template stays: an empty image would leave
    // KUKAKU writing a sector of zeros as the IPL.
    if (donorIplFound) copyToFileBuffer(uint32_t(ipl), donorIpl, IPL_IMAGE_BYTES);
    copyToFileBuffer(uint32_t(menu), donorMenu, BOOT_MENU_AREA_BYTES);
    return SETUP_OK;
}

int32_t findDisplayStyle(uint32_t exeLength) {
    return findPart(DISPLAY_STYLE_TAG, DISPLAY_STYLE_TAG_BYTES, TAG_SEARCH_WINDOW, exeLength,
                    DISPLAY_STYLE_BYTES);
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
    int32_t f = findPart(FIRST_START_TAG, FIRST_START_TAG_BYTES, SEARCH_WINDOW, exeLength, FIRST_START_BYTES);
    if (f < 0) {
        printText("初回起動マーカがみつかりません.\r\n");
        return;
    }
    uint32_t at = uint32_t(f) + FIRST_START_TAG_BYTES;
    uint8_t count = fileBufferByte(at);
    if (count != 0xFF) setBufferByte(at, uint8_t(count + 1));
}
