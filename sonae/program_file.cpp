#include "sonae/program_file.h"

#include "sonae/file_buffer.h"
#include "sonae/setup_codes.h"
#include "sonae/setup_console.h"

const char PROGRAM_FILE_NAME[] = "KUKAKU.EXE";
const char NEW_PROGRAM_NAME[] = "KUKAKU.$$$";

namespace {
enum : uint32_t { PROGRAM_MAX_BYTES = 0xFFFF };  // one read and one write of the buffer

// Writes the new file whole and closes it; false with the message, the
// file closed.
bool writeNewFile(int16_t handle, uint32_t length, FileTime stamp) {
    int32_t written = length > 0 ? writeFile(handle, fileBufferAt(0), uint16_t(length)) : 0;
    if (written != int32_t(length)) {
        closeFile(handle);
        printText("新しいKUKAKU.EXEを書き込めませんでした.\r\n");
        return false;
    }
    // The date and time before the close, so the close keeps them.  The
    // new file is whole without them: the user is told, the setup goes on.
    bool stamped = setFileTimes(handle, stamp);
    if (!closeFile(handle)) {
        printText("新しいKUKAKU.EXEを閉じられませんでした.\r\n");
        return false;
    }
    if (!stamped) printText("KUKAKU.EXEの日付と時刻は元に戻せませんでした.\r\n");
    return true;
}
}  // namespace

int16_t readProgramFile(uint32_t& length) {
    length = 0;
    int16_t handle = openForReading(PROGRAM_FILE_NAME);
    if (handle == NO_HANDLE) {
        printText("KUKAKU.EXEを開けませんでした.\r\n");
        return SETUP_FAILED;
    }
    uint32_t size = 0;
    bool measured = fileLength(handle, size);
    if (measured && size > PROGRAM_MAX_BYTES) {
        closeFile(handle);
        printText("KUKAKU.EXEが大きすぎます (65535 バイトまで).\r\n");
        return SETUP_FAILED;
    }
    int32_t got = measured && size > 0 ? readFile(handle, fileBufferAt(0), uint16_t(size)) : 0;
    closeFile(handle);
    if (!measured || got != int32_t(size)) {
        printText("KUKAKU.EXEを読み込めませんでした.\r\n");
        return SETUP_FAILED;
    }
    length = size;
    return SETUP_OK;
}

int16_t writeProgramFile(uint32_t length, FileTime stamp) {
    int16_t handle = createFile(NEW_PROGRAM_NAME);
    if (handle == NO_HANDLE) {
        printText("新しいKUKAKU.EXEを作成できませんでした.\r\n");
        printText("KUKAKU.EXEは元のままです.\r\n");
        return SETUP_FAILED;
    }
    if (!writeNewFile(handle, length, stamp)) {
        deleteFile(NEW_PROGRAM_NAME);
        printText("KUKAKU.EXEは元のままです.\r\n");
        return SETUP_FAILED;
    }
    if (!deleteFile(PROGRAM_FILE_NAME)) {
        deleteFile(NEW_PROGRAM_NAME);
        printText("KUKAKU.EXEを置き換えられませんでした.\r\n");
        printText("KUKAKU.EXEは元のままです.\r\n");
        return SETUP_FAILED;
    }
    if (!renameFile(NEW_PROGRAM_NAME, PROGRAM_FILE_NAME)) {
        // The old file is gone, the new one is whole under the other name.
        printText("新しいKUKAKU.EXEは KUKAKU.$$$ の名前で残っています.\r\n");
        printText("その名前を KUKAKU.EXE に変えてください.\r\n");
        return SETUP_FAILED;
    }
    return SETUP_OK;
}
