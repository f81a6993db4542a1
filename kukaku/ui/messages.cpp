/*
 * Prints messages and prompts, and reads the user's answers as single keys, numbers or a partition
 * name. Number and name input read a line into static buffers and discard whatever exceeds the
 * field, so one answer cannot spill into the next prompt. The name is returned as a pointer into
 * its buffer, so a caller must use or copy it before asking again.
 */
#include "kukaku/ui/messages.h"

#include <string.h>

#include "runtime/dos_io.h"
#include "kukaku/ui/screen.h"
#include "machine/pc98.h"

namespace {
char partitionName[PARTITION_NAME_BUFFER_BYTES];
char numberInput[NUMBER_INPUT_BYTES];

// Ends in a carriage return alone, so NAME_PROMPT is printed over the leading blanks and the
// closing bracket stays visible to the right of the input.
const char NAME_FIELD_TEMPLATE[] =
    "                                           ]           (省略可)         \r";
const char NAME_PROMPT[] = "領域名を入力してください==[";

// Drops what the user typed beyond what a prompt takes, up to and with the
// line end, so that it cannot answer the next prompt unasked.
void discardRestOfLine() {
    // The end-of-stream test keeps this from looping forever when the input runs out without a
    // line end.
    for (;;) {
        int16_t c = inputGetc();
        if (c == '\n' || c == STREAM_EOF) return;
    }
}

// Reads one line of at most 8 characters into the number buffer.
void readNumberLine(const char* prompt) {
    errorWrite(prompt);
    uint16_t n = inputGets(numberInput, NUMBER_INPUT_BYTES);
    // A full buffer without a line end means the rest is still waiting: for "123456789" the 9 and
    // the line end are dropped. Exactly eight digits also get here, to consume their line end.
    if (n == NUMBER_INPUT_BYTES - 1 && numberInput[n - 1] != '\n') discardRestOfLine();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

void printLine(const char* text) { errorPrintf("%s\r\n", text); }

void showMessage(const char* text) {
    size_t len = strlen(text);
    if (len == 0) return;
    if (len > SCREEN_WIDTH) len = SCREEN_WIDTH;
    clearCurrentLine();
    errorWrite(text);
    errorWrite("\r\n");
    // The line end has moved the cursor down, so the text is on the row above, even after a scroll
    // at the bottom of the screen.
    paintAttributes(0, uint16_t(cursorRow() - 1), ATTR_YELLOW, uint16_t(len));
}

void reportPartitionLimit() { showMessage("パーティションの個数上限のため領域は作れません."); }
void reportUnrecognisedLayout() { showMessage("不明なシステム形式です（MBRでもPC-98でもない）."); }
void reportGptDisk() { showMessage("GPTを持つディスクです. GPTの領域を壊さないよう, 書き込みはしません."); }
void reportUnformatted() { showMessage("このディスクドライブは未フォーマット状態です."); }
void reportNoDrives() { showMessage("ディスクドライブは１台も接続されていません"); }

// The caller prints the question first. Other keys are ignored without an echo.
bool askYesNo() {
    for (;;) {
        uint16_t c = readConsoleChar();
        if (c == 'Y' || c == 'y') {
            outputWrite("はい\r\n");
            return true;
        }
        if (c == 'N' || c == 'n' || c == KEY_ESC || c == ' ') {
            outputWrite("いいえ\r\n");
            return false;
        }
    }
}

uint32_t inputHex(const char* prompt) {
    readNumberLine(prompt);
    uint32_t value = 0;
    // Stops at the first character that is no hex digit, the line end included; "1F" gives 1, then
    // 16 + 15 = 31. An empty answer gives 0, and eight digits just fill the 32 bits.
    for (const char* p = numberInput; *p; ++p) {
        int d = hexDigit(*p);
        if (d < 0) break;
        value = (value << 4) + uint32_t(d);
    }
    return value;
}

int32_t inputDecimal(const char* prompt) {
    readNumberLine(prompt);
    const char* p = numberInput;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // At most eight characters are read, so the value stays below 100000000 and fits the signed
    // result.
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + uint32_t(*p++ - '0');
    return negative ? int32_t(0u - value) : int32_t(value);
}

namespace {
// "MS-DOS x.y" of the MS-DOS running, over the first bytes of the name (16
// at most).
void putVersionName(char* name) {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_VERSION;
    r.h.al = 0x06;
    pc98::interrupt(pc98::INT_DOS, r);
    char text[PARTITION_NAME_BUFFER_BYTES];
    // DOS returns the major version in AL and the minor in AH: 6 and 20 give "MS-DOS 6.20" and
    // three blanks, 14 bytes. No NUL is copied and the remaining bytes are left alone, so the
    // caller must blank the name beforehand.
    formatText(text, sizeof text, "MS-DOS %d.%d   ", r.h.al, r.h.ah);
    size_t length = strlen(text);
    memcpy(name, text, length < PARTITION_NAME_BYTES ? length : size_t(PARTITION_NAME_BYTES));
}
}  // namespace

char* inputPartitionName() {
    memset(partitionName, ' ', sizeof partitionName);
    errorWrite(NAME_FIELD_TEMPLATE);
    errorWrite(NAME_PROMPT);
    bool lineEnded = false;
    for (int n = 0; n < PARTITION_NAME_BYTES;) {
        int16_t c = inputGetc();
        if (c == '\n') {
            // The NUL marks where the answer ended; at index 0 it means an empty answer.
            partitionName[n++] = 0;
            lineEnded = true;
            break;
        }
        if (c == STREAM_EOF) lineEnded = true;  // nothing more will come
        partitionName[n++] = (c == STREAM_EOF || c < 0x20) ? '_' : char(c);
    }
    // Sixteen characters fill the name before the line end is read, so the rest of the line is
    // still pending.
    if (!lineEnded) discardRestOfLine();
    if (partitionName[0] == 0) putVersionName(partitionName);
    // This must follow the test for an empty answer, which relies on the NUL being removed here.
    for (int i = 0; i < PARTITION_NAME_BYTES; ++i)
        if (partitionName[i] == 0) partitionName[i] = ' ';
    return partitionName;
}

void defaultPartitionName(char* name) {
    memset(name, ' ', PARTITION_NAME_BYTES);
    putVersionName(name);
}
