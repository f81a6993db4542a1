#include "sonae/setup_flow.h"

#include "runtime/dos_io.h"
#include "sonae/boot_code_extraction.h"
#include "sonae/dos_files.h"
#include "sonae/file_buffer.h"
#include "sonae/open_donor_format.h"
#include "sonae/program_file.h"
#include "sonae/setup_console.h"

namespace {
enum { SIZE_TEXT_BYTES = 16 };

struct Donor {
    DonorKind kind;
    const char* name;
    const char* found;  // the message when it is there
    bool sizeShown;
};
// In the order of preference: the other makers' files first, ours only
// when none of them is there.
const Donor DONORS[] = {
    {DONOR_HDFORMAT, "HDFORMAT.EXE", "HDFORMAT.EXEがみつかりました. ", true},
    {DONOR_DISKINIT, "DISKINIT.EXE", "DISKINIT.EXEがみつかりました.", true},
    {DONOR_FREEBSD, "FREEBSD.MBR", "FreeBSD.MBRがみつかりました.\r\n", false},
    {DONOR_OPEN, OPEN_DONOR_NAME, "OPENBOOT.BINがみつかりました.\r\n", false},
};

void printSize(uint32_t length) {
    char digits[SIZE_TEXT_BYTES];
    formatText(digits, sizeof digits, "%lu", static_cast<unsigned long>(length));
    printText("ファイルサイズは ");
    printText(digits);
    printText(" バイトです.\r\n");
}

// Steps 3 and 4: the first donor there, read into the buffer (bytesRead
// of it) and closed.  False when there is none.
bool readFirstDonor(DonorKind& kind, uint16_t& bytesRead) {
    bool announced = false;
    for (const Donor& d : DONORS) {
        int16_t handle = openForReading(d.name);
        if (!announced) {
            printText("MS-DOS 5.00/6.20 の HDformat.exe, DiskInit.exe または FreeBSD.MBRを検索します.\r\n");
            announced = true;
        }
        if (handle == NO_HANDLE) continue;
        uint32_t length = 0;
        if (!fileLength(handle, length)) length = 0;
        printText(d.found);
        if (d.sizeShown) printSize(length);
        bytesRead = readDonor(d.kind, handle, length);
        closeFile(handle);
        kind = d.kind;
        return true;
    }
    printText("カレントディレクトリに, それらのファイルのいずれかを用意してください.\r\n");
    return false;
}

bool askFrameShape() {
    printConsole("表示ウィンドウ枠の形に丸みをつけますか？(y/n)");
    uint8_t key = readKeyNoEcho();
    bool rounded = key == 'Y' || key == 'y';
    printConsole(rounded ? "　　はい\r\n" : "　　いいえ\r\n");
    return rounded;
}

void askFrameColour(int32_t tag) {
    printConsole("表示ウィンドウ枠の色を次のうちから英字１文字で指定してください.\r\n");
    printConsole("　シアン=C , 緑色=G , マゼンタ=M , 赤色=R , 青色=B , 黄色=Y ==>");
    uint8_t key = readKeyNoEcho();
    bool named = storeFrameColour(tag, key);
    if (key == KEY_ENTER || key == KEY_LINE_FEED) {
        printConsole(" 白です.\r\n");
    } else if (named) {
        printConsole("\r\n");
    } else {
        printConsole("\r\n無効な指定の場合は 白 です.");
        printConsole("\r\n");
    }
}

}  // namespace

int16_t runSetup() {
    printText("KUKAKU.EXE");
    printText("の初期セットアップを行います.  Ver.0.92 (対応 ﾊﾞｰｼﾞｮﾝ 0.92～ )\r\n\r\n");

    int16_t handle = openForReading(PROGRAM_FILE_NAME);
    if (handle == NO_HANDLE) {
        printText("カレントディレクトリに KUKAKU.EXE がみつかりません.\r\n");
        return SETUP_NO_TARGET;
    }
    FileTime stamp = getFileTime(handle);
    closeFile(handle);

    DonorKind kind = DONOR_HDFORMAT;
    uint16_t bytesRead = 0;
    if (!readFirstDonor(kind, bytesRead)) return SETUP_NO_DONOR;
    if (int16_t code = takeBootCode(kind, bytesRead)) return code;
    if (asksNumbering(kind)) askZeroBasedNumbering();
    if (int16_t code = checkMenuVersion(kind)) return code;

    uint32_t length = 0;
    if (int16_t code = readProgramFile(length)) return code;
    if (int16_t code = placeBootCode(length)) return code;
    int32_t tag = findDisplayStyle(length);
    if (tag >= 0) {
        storeFrameShape(tag, askFrameShape());
        askFrameColour(tag);
    }
    raiseSetupCount(length);
    return writeProgramFile(length, stamp);
}

int16_t sonaeMain() {
    clearDonorImages();
    int16_t code = SETUP_FAILED;
    if (!startSetupConsole() || !startDosFiles() || !allocateFileBuffer()) {
        printText("ファイルバッファ用のメモリを確保できませんでした.\r\n");
    } else {
        code = runSetup();
    }
    releaseFileBuffer();
    printText(code != SETUP_OK ? "初期設定できませんでした.\r\n"
                               : "固定ディスク起動メニューの吸い出しと初期設定が完了しました.\r\n");
    return code;
}
