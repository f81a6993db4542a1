#include "kukaku/ops/partition_create.h"

#include <string.h>

#include "kukaku/base/options.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/filesystem_names.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/system_ids.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/fat_formatter.h"
#include "kukaku/ops/free_blocks.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/screen.h"
#include "kukaku/ui/type_bars.h"
#include "runtime/dos_io.h"

namespace {
enum { FAT12_LIMIT_MIB = 10, FORMAT_NOTE_LIMIT_MIB = 128, FAT_BAR_MIB = 512, FAT32_FROM_MIB = 2048 };
enum { RUDOZUR_COLUMN = 11, RUDOZUR_COLUMNS = 7 };
enum { FAT_CHOICE_FAT12 = 3 };  // the FAT16/12 choice of a small partition

const char UNSUITABLE[] = "容量の指定が不適当です. 確保できません.";

// Where the new partition lies and how large it is, as the questions left it.
struct Extent {
    uint32_t start;
    uint32_t end;        // bound the size may not pass
    uint32_t mebibytes;  // M
};

// One cylinder question, asked until the answer's sector lies above low
// (or at it, when atLow) and below high (or at it, when atHigh); 0 keeps
// the bound given and says so.
uint32_t askCylinder(const char* prompt, const char* invalid, uint32_t unit, uint32_t low,
                     bool atLow, uint32_t high, bool atHigh, uint32_t kept) {
    for (;;) {
        int32_t c = inputDecimal(prompt);
        if (c == 0) {
            printLine(invalid);
            return kept;
        }
        uint64_t at = uint64_t(uint32_t(c)) * unit;
        bool above = atLow ? at >= low : at > low;
        bool below = atHigh ? at <= high : at < high;
        if (c > 0 && above && below) return uint32_t(at);
    }
}

// Start and end cylinder, each kept at the block's own bound on 0.
Result askCylinders(Extent& e, uint32_t unit, uint16_t shift) {
    uint32_t blockStart = e.start, blockEnd = e.end;
    e.start = askCylinder("\r確保領域の開始シリンダ番地を10進数で入力してください==> ",
                          "\r　入力無効のため先頭シリンダ番地の指定は行いません.", unit, blockStart,
                          true, blockEnd, false, blockStart);
    e.end = askCylinder("\r　そ　の　終了シリンダ番地を10進数で入力してください==> ",
                        "\r　入力無効のため終了シリンダ番地の指定は行いません.", unit, e.start, false,
                        blockEnd, true, blockEnd);
    e.mebibytes = (e.end - e.start) >> shift;
    if (e.mebibytes == 0) {
        printLine(UNSUITABLE);
        return RESULT_CANCELLED;
    }
    return RESULT_OK;
}

// More MiB than the sectors from the start hold.
bool beyondLength(uint32_t mebibytes, uint16_t shift, uint32_t length) {
    return (uint64_t(mebibytes) << shift) > length;
}

// The size question, asked until it gives at least one MiB.
void askMebibytes(Extent& e, uint32_t unit, uint16_t shift) {
    uint32_t length = e.end - e.start;
    uint32_t m = 0;
    for (;;) {
        int32_t answer = inputDecimal("\r確保したい容量（単位MiB）を入力してください==> ");
        if (answer == 0) {
            e.mebibytes = length >> shift;
            errorPrintf("可能最大容量 %ld MBです. \r\n", long(e.mebibytes));
            return;
        }
        if (answer < 0) continue;
        m = unitMebibytes(uint32_t(answer), shift, unit);
        if (m == 0) continue;
        if (m < uint32_t(answer))
            errorPrintf("指定の容量はｼﾘﾝﾀﾞ単位で補正されます. 確保容量は少なくとも %ld MiBです.\r\n",
                        long(m));
        break;
    }
    if (beyondLength(m, shift, length)) {
        m = length >> shift;
        errorPrintf("指定の容量は大きするので修正されます. 確保容量は少なくとも %ld MiBです.\r\n",
                    long(m));
    }
    e.mebibytes = m;
}

// The file-system bar is shown only for large partitions on 512-byte sectors.
bool fileSystemAsked(const DriveRecord& d, uint32_t mebibytes) {
    return mebibytes >= FAT_BAR_MIB && d.sectorSize == 512;
}

// The FAT16/12, FAT32 or NTFS choice; -1 on ESC in the bar.
Choice chooseFileSystem(const DriveRecord& d, uint32_t mebibytes) {
    if (!fileSystemAsked(d, mebibytes)) return FAT_CHOICE_FAT16;
    Choice choice = chooseFatType();
    return choice < 0 ? Choice(RESULT_CANCELLED) : choice;
}

// The choice the size allows: FAT16 up to 10 MiB is FAT12 (RAW), from
// 2048 MiB FAT32 (RAW).
Choice fileSystemFor(int16_t choice, uint32_t mebibytes) {
    if (choice != FAT_CHOICE_FAT16) return choice;
    if (mebibytes <= FAT12_LIMIT_MIB) return FAT_CHOICE_FAT12;
    if (mebibytes >= FAT32_FROM_MIB) return FAT_CHOICE_FAT32;
    return choice;
}

void fillFormatParams(const DriveRecord& d, const PartitionRecord& r, uint32_t mebibytes) {
    FatFormatParams& p = fatFormatParams;
    p.daua = d.daua;
    p.startSector = r.startSector;
    p.sectorCount = r.sectorCount;
    p.reservedSectors = d.sectorSize ? uint16_t(2048 / d.sectorSize) : 0;
    // Below one sector a cluster is one sector (the default sizes are made
    // for 512-byte sectors; 2048- and 4096-byte ones take less from 32 MiB).
    p.clusterBytes = defaultClusterSize(mebibytes);
    if (p.clusterBytes != 0 && p.clusterBytes < d.sectorSize) p.clusterBytes = d.sectorSize;
    p.logicalSectorSize = d.sectorSize;
    p.physicalSectorSize = d.sectorSize;
    p.rootEntries = 512;
    p.heads = d.heads;
    p.sectorsPerTrack = d.sectorsPerTrack;
    p.layoutKind = d.layoutKind;
}

const char WINDOWS_FORMAT[] = "Windows GUIからのドライブレター指定のフォーマットが必要です.";
const char ONLY_ALLOCATED[] = "ここでは領域確保されただけであり, 未フォーマット状態です.";

enum { FOR_PC98 = 1, FOR_PCAT = 2, FOR_BOTH = FOR_PC98 | FOR_PCAT };
enum { SOUND_ALERT = 0, SOUND_CHIME = 1 };
enum { ADVICE_COLUMNS_NT = 52, ADVICE_COLUMNS_RUDOZUR = 46 };

// What a raw allocation tells the user.  The advice line is painted over
// `columns` (none when 0) before the sound, and the word RUDOZUR is then
// made green in it; the FAT12 notice says first that the area is only
// allocated, the others last.
struct RawNotice {
    int16_t choice;
    uint8_t forms;  // FOR_*: the table forms the row serves
    bool allocatedFirst;
    const char* headline;  // 0: none
    const char* advice;
    uint16_t colour;
    uint16_t columns;
    uint8_t sound;
    bool rudozurGreen;
};

const RawNotice RAW_NOTICES[] = {
    {FAT_CHOICE_NTFS, FOR_BOTH, false, "NTFS(RAW)で確保しました.",
     "この領域は Windows NT系OSでのフォーマットが必要です.", ATTR_YELLOW, ADVICE_COLUMNS_NT,
     SOUND_ALERT, false},
    {FAT_CHOICE_FAT32, FOR_PC98, false, "FAT32(RAW)で確保しました.",
     "この領域は RUDOZUR でのフォーマットが必要です.", ATTR_MAGENTA, ADVICE_COLUMNS_RUDOZUR,
     SOUND_ALERT, true},
    {FAT_CHOICE_FAT32, FOR_PCAT, false, "FAT32(RAW)で確保しました.", WINDOWS_FORMAT, 0, 0,
     SOUND_CHIME, false},
    {FAT_CHOICE_FAT12, FOR_PC98, true, "FAT12(RAW)で確保しました.",
     "この領域は RUDOZURでのフォーマットが必要です.", ATTR_YELLOW, ADVICE_COLUMNS_RUDOZUR,
     SOUND_ALERT, true},
    {FAT_CHOICE_FAT12, FOR_PCAT, true, 0, WINDOWS_FORMAT, 0, 0, SOUND_CHIME, false},
};

const RawNotice* rawNoticeFor(int16_t choice, bool pc98) {
    uint8_t form = pc98 ? FOR_PC98 : FOR_PCAT;
    for (const RawNotice& n : RAW_NOTICES)
        if (n.choice == choice && (n.forms & form)) return &n;
    return 0;
}

void showRawNotice(const RawNotice& n) {
    if (n.allocatedFirst) printLine(ONLY_ALLOCATED);
    if (n.headline) printLine(n.headline);
    printLine(n.advice);
    uint16_t row = uint16_t(cursorRow() - 1);
    if (n.columns) paintAttributes(0, row, n.colour, n.columns);
    if (n.sound == SOUND_ALERT)
        playAlert();
    else
        playChime();
    if (n.rudozurGreen) paintAttributes(RUDOZUR_COLUMN, row, ATTR_GREEN, RUDOZUR_COLUMNS);
    if (!n.allocatedFirst) printLine(ONLY_ALLOCATED);
}

// Clears the start of a raw partition before anything claims it is
// allocated; 0, or the failure after saying so.  A start that could not be
// cleared may still hold an old file system: the partition is not entered.
Result clearRawStart(const FatFormatParams* p) {
    if (clearPartitionStart(p) == FORMAT_OK) return RESULT_OK;
    printLine("領域の先頭を消去できませんでした. 領域確保を中止します.");
    playAlert();
    return FORMAT_IO_ERROR;
}

// Lays down the data area of the new partition; 0 or the failure.
Result prepareDataArea(int16_t choice, bool pc98, uint32_t mebibytes) {
    const FatFormatParams* p = &fatFormatParams;
    if (const RawNotice* notice = rawNoticeFor(choice, pc98)) {
        Result cleared = clearRawStart(p);
        if (cleared != RESULT_OK) return cleared;
        showRawNotice(*notice);
        return RESULT_OK;
    }
    FormatResult r = formatFat16(p);
    if (r != FORMAT_OK) {
        printLine("FAT16の領域をフォーマット中にI/Oエラーがありました.");
        playAlert();
        return r;
    }
    printLine("FAT16で領域をフォーマットしました.");
    if (mebibytes <= FORMAT_NOTE_LIMIT_MIB)
        printLine("MS-DOS 3.3のFORMAT /Hとの互換性が必要な場合はRUDOZUR /Hで再ﾌｫｰﾏｯﾄしてください.");
    return RESULT_OK;
}

uint8_t systemIdFor(int16_t choice, bool pc98) {
    switch (choice) {
    case FAT_CHOICE_FAT12: return pc98 ? PC98_SID_FAT12 : MBR_ID_FAT12;
    case FAT_CHOICE_FAT32: return pc98 ? PC98_SID_FAT32 : MBR_ID_FAT32_LBA;
    case FAT_CHOICE_NTFS: return pc98 ? PC98_SID_NTFS : MBR_ID_NTFS;
    default: return pc98 ? PC98_SID_FAT16 : MBR_ID_FAT16_LBA;
    }
}

bool knownFileSystem(int16_t choice) {
    return choice == FAT_CHOICE_FAT16 || choice == FAT_CHOICE_FAT32 || choice == FAT_CHOICE_NTFS ||
           choice == FAT_CHOICE_FAT12;
}

// The sectors the answers give in the block: whole units from the answered
// start, never past the block's end; 0 when the answers do not fit (a start
// outside the block or, on PC-98 disks, off a cylinder, or no whole unit).
uint32_t answeredSectorCount(const DriveRecord& d, const FreeBlock& block,
                             const PartitionAnswers& a) {
    uint32_t unit = d.allocationUnit;
    if (unit == 0 || a.start < block.start || a.start >= block.end) return 0;
    if (isPc98Form(d.layoutKind) && a.start % unit != 0) return 0;
    return unitSectorCount(a.mebibytes, megabyteShift(d.sectorSize), unit, a.start, block.end);
}

// The sectors lie where a partition may, between the drive's first free
// sector and its end, and clear of every partition it holds: the block a
// caller names is its own word, not the list's.  A damaged entry, whose
// extent is unknown, is taken to reach the end of the disk.
bool clearOfOtherPartitions(uint16_t drive, uint32_t start, uint32_t count) {
    const DriveRecord& d = driveTable[drive];
    uint64_t end = uint64_t(start) + count;
    if (start < firstFreeSector(drive) || end > d.totalSectors) return false;
    for (uint16_t i = 0; i < d.partitionCount && i < MAX_PARTITIONS; ++i) {
        const PartitionRecord& r = partitionTable[i];
        if (isEmptyRecord(r)) continue;
        uint64_t rEnd = (r.flags & FLAG_DAMAGED) || r.endSector < r.startSector ? d.totalSectors : r.endSector;
        if (start < rEnd && r.startSector < end) return false;
    }
    return true;
}

// Where a partition in the block may start: a PC-98 entry starts on a
// cylinder, since the table writer records the next cylinder boundary, so
// the partition is laid out from there.  False when no boundary lies in
// the block.
bool unitStartIn(bool pc98, uint32_t unit, uint32_t blockStart, uint32_t blockEnd, uint32_t& start) {
    start = blockStart;
    if (!pc98 || start % unit == 0) return true;
    uint64_t next = (uint64_t(start) / unit + 1) * unit;
    if (next >= blockEnd) return false;
    start = uint32_t(next);
    return true;
}

// Room for one more entry on the drive.
bool hasFreeSlot(const DriveRecord& d) {
    return d.partitionCount < MAX_PARTITIONS && d.partitionCount < d.maxEntries;
}
}  // namespace

uint32_t unitMebibytes(uint32_t answer, uint16_t shift, uint32_t unit) {
    if (unit == 0) return 0;
    // 64 bits: (answer + 1) << shift passes 32 bits for large answers.
    uint64_t below = (uint64_t(answer) + 1) << shift;
    uint64_t units = below / unit;
    if (below % unit == 0) --units;
    return uint32_t((units * unit) >> shift);
}

uint32_t unitSectorCount(uint32_t mebibytes, uint16_t shift, uint32_t unit, uint32_t start,
                         uint32_t limit) {
    if (unit == 0) return 0;
    uint64_t count = ((uint64_t(mebibytes) << shift) + unit - 1) / unit * unit;
    if (uint64_t(start) + count > limit) count = count >= unit ? count - unit : 0;
    if (uint64_t(start) + count > limit) return 0;
    return uint32_t(count);
}

Result createPartition(uint16_t drive, uint32_t blockStart, uint32_t blockEnd) {
    if (drive >= MAX_DRIVES) return RESULT_CANCELLED;
    const DriveRecord& d = driveTable[drive];
    bool pc98 = isPc98Form(d.layoutKind);
    uint32_t unit = d.allocationUnit;
    uint16_t shift = megabyteShift(d.sectorSize);
    if (unit == 0 || blockEnd <= blockStart || d.partitionCount >= MAX_PARTITIONS) {
        printLine(UNSUITABLE);
        return RESULT_CANCELLED;
    }

    uint32_t start = 0;
    if (!unitStartIn(pc98, unit, blockStart, blockEnd, start)) {
        printLine(UNSUITABLE);
        return RESULT_CANCELLED;
    }
    Extent e = {start, blockEnd, 0};
    if (pc98 && (optionFlags & OPTION_CYLINDER_MODE)) {
        if (askCylinders(e, unit, shift) != RESULT_OK) return RESULT_CANCELLED;
    } else {
        askMebibytes(e, unit, shift);
    }

    PartitionAnswers answers;
    memset(&answers, 0, sizeof answers);
    answers.start = e.start;
    answers.mebibytes = e.mebibytes;
    if (pc98) memcpy(answers.name, inputPartitionName(), PC98_NAME_BYTES);

    answers.fileSystem = chooseFileSystem(d, e.mebibytes);
    if (answers.fileSystem < 0) return RESULT_CANCELLED;

    const FreeBlock block = {blockStart, blockEnd};
    if (answeredSectorCount(d, block, answers) == 0) {
        printLine(UNSUITABLE);
        return RESULT_CANCELLED;
    }

    errorWrite("この容量で確保しますが, よろしいですか？(y/n) ");
    if (!askYesNo()) {
        errorWrite("領域確保を中止します. コマンド選択に戻ります.\r\n");
        return RESULT_CANCELLED;
    }
    return enterPartition(drive, block, answers);
}

AnswerFit answerExtent(uint16_t drive, const FreeBlock& block, uint32_t start, uint32_t mebibytes,
                       PartitionAnswers& answers) {
    if (drive >= MAX_DRIVES) return ANSWER_START_OUTSIDE;
    const DriveRecord& d = driveTable[drive];
    uint32_t unit = d.allocationUnit;
    uint16_t shift = megabyteShift(d.sectorSize);
    uint32_t first = 0;
    if (unit == 0 || block.end <= block.start ||
        !unitStartIn(isPc98Form(d.layoutKind), unit, block.start, block.end, first))
        return ANSWER_START_OUTSIDE;
    // A start given is taken as the start cylinder question takes it: a
    // cylinder from the block's first boundary on, before the block's end.
    if (start != 0) {
        if (start % unit != 0 || start < first || start >= block.end) return ANSWER_START_OUTSIDE;
        first = start;
    }
    uint32_t length = block.end - first;
    uint32_t m = mebibytes == 0 ? length >> shift : unitMebibytes(mebibytes, shift, unit);
    if (m == 0) return ANSWER_BELOW_UNIT;
    if (beyondLength(m, shift, length)) return ANSWER_BEYOND_BLOCK;
    answers.start = first;
    answers.mebibytes = m;
    return ANSWER_FITS;
}

bool asksFileSystem(uint16_t drive, uint32_t mebibytes) {
    return drive < MAX_DRIVES && fileSystemAsked(driveTable[drive], mebibytes);
}

Result enterPartition(uint16_t drive, const FreeBlock& block, const PartitionAnswers& answers) {
    if (drive >= MAX_DRIVES) return RESULT_CANCELLED;
    DriveRecord& d = driveTable[drive];
    bool pc98 = isPc98Form(d.layoutKind);
    uint32_t count = answeredSectorCount(d, block, answers);
    if (count == 0 || !hasFreeSlot(d) || !knownFileSystem(answers.fileSystem) ||
        !clearOfOtherPartitions(drive, answers.start, count)) {
        printLine(UNSUITABLE);
        return RESULT_CANCELLED;
    }
    Choice choice = fileSystemFor(answers.fileSystem, answers.mebibytes);

    // The slot is given back as it was when the data area fails.
    PartitionRecord& r = partitionTable[d.partitionCount];
    PartitionRecord before = r;
    memset(&r, 0, sizeof r);
    r.startSector = answers.start;
    r.sectorCount = count;
    r.endSector = answers.start + count;
    if (pc98) memcpy(r.name, answers.name, PC98_NAME_BYTES);
    fillFormatParams(d, r, answers.mebibytes);
    // Where no sound FAT16 exists for the size (too few clusters of one
    // sector on large sectors, or 2048 MiB and more), the partition is
    // allocated raw as the FAT type another tool has to make of it.
    if (choice == FAT_CHOICE_FAT16 && !canFormatFat16(&fatFormatParams))
        choice = answers.mebibytes >= FAT32_FROM_MIB ? int16_t(FAT_CHOICE_FAT32)
                                                     : int16_t(FAT_CHOICE_FAT12);

    Result result = prepareDataArea(choice, pc98, answers.mebibytes);
    if (result != RESULT_OK) {
        r = before;
        return result;
    }
    r.systemId = systemIdFor(choice, pc98);
    if (pc98) {
        r.flags = FLAG_ACTIVE;
        r.mid = PC98_MID_NEW;
    }
    ++d.partitionCount;
    return RESULT_OK;
}
