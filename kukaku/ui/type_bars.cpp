#include "kukaku/ui/type_bars.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/ui/screen.h"
#include "kukaku/ui/selection_lists.h"
#include "runtime/dos_io.h"

namespace {
const char* const FORMAT_BAR[] = {
    " PC/AT FDISK形式ﾌｫｰﾏｯﾄ ", " NEC PC-98形式ﾌｫｰﾏｯﾄ ", " 未使用状態にする ", "戻る",
};
const char* const FAT_BAR[] = {" FAT16または12 ", " FAT32 (RAW) ", " NTFS (RAW) "};

enum {
    FORMAT_ITEMS = 4,
    FORMAT_BACK = 3,
    FAT_ITEMS = 3,
};

const char FORMAT_HELP[] = "フォーマット形式を←→キーで選択後, [ENTER]を押して下さい.";
const char FAT_HELP[] = "ファイルシステム(FAT)形式を←→キーで選択後, [ENTER]を押して下さい.";
const uint16_t FORMAT_ARROWS_COLUMN = 18;
const uint16_t FAT_ARROWS_COLUMN = 27;
const uint16_t ARROWS_WIDTH = 4;
}  // namespace

void writeHelpLine(const char* help, uint16_t arrowsColumn, uint16_t arrowsAttribute) {
    clearCurrentLine();
    errorPrintf("\r%s\r\n", help);
    paintAttributes(arrowsColumn, uint16_t(cursorRow() - 1), arrowsAttribute, ARROWS_WIDTH);
}

Choice chooseFormatType() {
    writeHelpLine(FORMAT_HELP, FORMAT_ARROWS_COLUMN, ATTR_GREEN);
    Choice sel = selectFromBar(FORMAT_ITEMS, FORMAT_BAR);
    if (sel == FORMAT_BACK) sel = RESULT_CANCELLED;
    errorWrite("\r\n");
    return sel;
}

Choice chooseFatType() {
    writeHelpLine(FAT_HELP, FAT_ARROWS_COLUMN, ATTR_CYAN);
    Choice sel = selectFromBar(FAT_ITEMS, FAT_BAR);
    errorWrite("\r\n");
    return sel;
}
