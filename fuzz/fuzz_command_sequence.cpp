// A short run of table commands one after another, through the command
// loop's own code: one or two disks built from the input (a PC-98 table, a
// PC/AT table, raw input bytes or nothing), then up to eight steps, each a
// drive and a command drawn from the input (create, release, the active and
// bootable switches, rename, FSID, signature, IPL writing, initialisation)
// with its answers, keyed in from the command bars as the tests spell the
// paths.  As the drive-selection loop does, a drive is read again before a
// command unless the last command went on with the same drive.
//
// After every step, whatever the command:
// - nothing was written to another drive, and on the drive the command ran
//   on nothing outside the table sectors, the boot code the command writes
//   (IPL writing, initialisation) and the sectors of a partition created;
// - when the table was written, or the program goes on with the records
//   it holds, the table on the disk reads back as those records;
// - a record no command changed keeps its entry byte for byte: in its own
//   entry while the table holds the partitions it held, in its place in
//   start order once one was created or released (PC/AT entries then stand
//   in start order, the empty ones behind them);
// - only creation adds a partition (one, overlapping no other), only
//   release takes one away, only initialisation empties the table, and a
//   state command changes no record but the one chosen (and on PC/AT disks
//   the active flag of the others);
// - a PC-98 sector 0 that was written has its boot mark, and zeros between
//   the IPL image and the mark on 1024-byte sectors;
// - but for IPL writing and initialisation, the first sectors keep every
//   byte outside the entries, the boot mark, the IPL word creation and
//   release clear, and the signature the signature command writes.
// And the command did what its keys asked: every command but creation ends
// with the keys planned for it, the record chosen changed as the command
// says and the table written, the signature typed or the form chosen set,
// nothing written after "no".
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "kukaku/base/options.h"
#include "kukaku/control/command_loop.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/layout_kinds.h"
#include "kukaku/disk/start_area.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/pc98_table_format.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/scan/drive_list.h"
#include "kukaku/scan/drive_scan.h"
#include "machine/keyboard.h"
#include "tests/key_paths.h"

namespace {
using Bytes = std::vector<uint8_t>;

const uint8_t DAUAS[2] = {0x80, 0x81};
const size_t FRONT_BYTES = 16384;  // sectors 0 to 3 of the largest sectors: every table and boot area
const uint32_t IPL_MENU_BYTES = 7680;
const unsigned MAX_STEPS = 8;

// ---- The disks ----

void putName(uint8_t* at, fuzz::Input& in) {
    static const char* const NAMES[] = {"MS-DOS 6.20     ", "DATA            ", "FreeBSD         ",
                                        "\x82\xa0\x82\xa2       x    "};
    std::memcpy(at, NAMES[in.byte() % 4], PC98_NAME_BYTES);
}

// A PC-98 disk: the IPL sector and up to nine entries, mostly sound ones in
// cylinder order, now and then overlapping, out of order or damaged.
void buildPc98(fuzz::Input& in, Bytes& b, const machine::Geometry& g) {
    size_t ss = g.sectorSize;
    b.assign(ss + PC98_TABLE_BYTES > 1024 ? ss + PC98_TABLE_BYTES : 1024, 0);
    std::memcpy(b.data(), "\xEB\x0A\x90\x90IPL1", 8);
    b[0x1FE] = BOOT_MARK_LOW;
    b[0x1FF] = BOOT_MARK_HIGH;
    unsigned entries = in.byte() % 10;
    uint32_t cylinder = 1;
    for (unsigned i = 0; i < entries && i < (ss == 256 ? 8u : 16u); ++i) {
        uint8_t* e = b.data() + ss + i * PC98_ENTRY_BYTES;
        uint8_t shape = in.byte();
        uint32_t first = shape & 0x80 ? in.range(0, g.cylinders) : cylinder + (shape & 3);
        uint32_t last = first + in.byte() % 96;
        if ((shape & 0x70) == 0x70) last = first - 1;  // damaged: ends before it begins
        cylinder = last + 1;
        static const uint8_t SIDS[] = {0xA1, 0x81, 0xE1, 0x21, 0xB1, 0x14, 0xA2, 0x00};
        e[PC98_ENTRY_MID] = shape & 8 ? 0x20 : PC98_MID_NEW;
        e[PC98_ENTRY_SID] = SIDS[in.byte() % 8];
        store16(e + PC98_ENTRY_IPL_CYLINDER, uint16_t(first));
        store16(e + PC98_ENTRY_START_CYLINDER, uint16_t(first));
        store16(e + PC98_ENTRY_END_CYLINDER, uint16_t(last));
        if (shape & 4) e[PC98_ENTRY_END_SECTOR] = uint8_t(g.sectors - 1);
        putName(e + PC98_ENTRY_NAME, in);
    }
}

// A PC/AT disk: an MBR with up to four entries anywhere on the disk, with
// boot flags, extended ones and gaps among them.
void buildPcat(fuzz::Input& in, Bytes& b, const machine::Geometry& g) {
    b.assign(1024, 0);
    b[0] = 0x33;
    b[1] = 0xC0;
    b[0x1FE] = BOOT_MARK_LOW;
    b[0x1FF] = BOOT_MARK_HIGH;
    store32(b.data() + MBR_DISK_SIGNATURE, in.byte() & 1 ? in.u32() : 0);
    uint64_t total = g.totalSectors();
    uint32_t next = 2048;
    unsigned mask = in.byte();
    for (unsigned i = 0; i < MBR_ENTRY_COUNT; ++i) {
        if (!(mask & (1u << i))) continue;  // a gap
        uint8_t* e = b.data() + MBR_ENTRIES + i * MBR_ENTRY_BYTES;
        uint8_t shape = in.byte();
        uint32_t start = shape & 0x80 ? uint32_t(in.u32() % (total ? total : 1)) : next;
        uint32_t count = 1 + in.u32() % uint32_t(total / 4 + 1);
        next = start + count;
        static const uint8_t TYPES[] = {0x06, 0x0E, 0x0C, 0x07, 0x05, 0x0F, 0x83, 0x01};
        e[MBR_ENTRY_BOOT] = shape & 0x40 ? MBR_BOOT_ACTIVE : 0;
        e[MBR_ENTRY_SYSTEM_ID] = TYPES[in.byte() % 8];
        e[MBR_ENTRY_START_HEAD] = MBR_HEAD_UNSET;
        store16(e + MBR_ENTRY_START_CHS, MBR_CHS_UNSET);
        e[MBR_ENTRY_END_HEAD] = MBR_HEAD_UNSET;
        store16(e + MBR_ENTRY_END_CHS, MBR_CHS_UNSET);
        store32(e + MBR_ENTRY_START_LBA, start);
        store32(e + MBR_ENTRY_SECTOR_COUNT, count);
    }
}

Bytes buildDisk(fuzz::Input& in, const machine::Geometry& g) {
    Bytes b;
    uint8_t mode = in.byte();
    if (mode % 8 < 3) {
        buildPc98(in, b, g);
    } else if (mode % 8 < 6) {
        buildPcat(in, b, g);
    } else if (mode % 8 == 6) {
        b.resize(in.range(0, 2048));
        for (uint8_t& x : b) x = in.byte();
    }  // 7: nothing, an unformatted disk
    if (mode & 0x40 && mode % 8 < 6) {
        // Boot code of its own in front of the MBR's signature, or an IPL
        // behind the PC-98 head with its word at 506 set.
        size_t from = mode % 8 < 3 ? 8 : 2, to = mode % 8 < 3 ? 0x1FE : MBR_DISK_SIGNATURE;
        for (size_t i = from; i < to; ++i) b[i] = uint8_t(i * 7 + 1);
    }
    if (mode & 0x80 && mode % 8 < 6) {
        // The rest of the first sectors filled, as a disk that was used
        // before: E5 everywhere but in the IPL or MBR and the table.
        size_t table = mode % 8 < 3 ? g.sectorSize : 0;
        Bytes filled(FRONT_BYTES, 0xE5);
        std::fill(filled.begin(), filled.begin() + 512, 0);
        if (table) std::fill(filled.begin() + long(table), filled.begin() + long(table + PC98_TABLE_BYTES), 0);
        for (size_t i = 0; i < b.size(); ++i)
            if (i < 512 || (table && i >= table && i < table + PC98_TABLE_BYTES)) filled[i] = b[i];
        b.swap(filled);
    }
    return b;
}

// ---- The keys ----

void addKeys(std::vector<machine::Key>& keys, const std::string& names) {
    size_t at = 0;
    while (at < names.size()) {
        size_t end = names.find(' ', at);
        if (end == std::string::npos) end = names.size();
        if (end > at) {
            machine::Key k;
            if (!machine::keyForName(names.substr(at, end - at), k)) std::abort();
            keys.push_back(k);
        }
        at = end + 1;
    }
}

void addText(std::vector<machine::Key>& keys, const std::string& text) {
    for (char c : text) keys.push_back(machine::keyForChar(uint8_t(c)));
}

// An answer line of up to `digits` characters from the alphabet, then
// ENTER; the characters typed.
std::string addLine(std::vector<machine::Key>& keys, fuzz::Input& in, const char* alphabet, unsigned digits) {
    unsigned n = in.byte() % (digits + 1);
    size_t letters = std::strlen(alphabet);
    std::string typed;
    for (unsigned i = 0; i < n; ++i) typed += alphabet[in.byte() % letters];
    addText(keys, typed);
    addKeys(keys, "ENTER");
    return typed;
}

// The yes/no answer: mostly yes.
bool addYesNo(std::vector<machine::Key>& keys, fuzz::Input& in) {
    static const char ANSWERS[] = "yyyYnN ";
    char c = ANSWERS[in.byte() % 7];
    keys.push_back(machine::keyForChar(uint8_t(c)));
    return c == 'y' || c == 'Y';
}

enum Command {
    CREATE,
    RELEASE,
    TOGGLE_ACTIVE,
    TOGGLE_BOOTABLE,
    RENAME,
    CHANGE_FSID,
    CHANGE_SIGNATURE,
    WRITE_IPL,
    INITIALISE,
    COMMANDS
};

enum Form { INIT_PC98, INIT_PCAT, INIT_UNUSED };

struct Plan {
    Command command;
    int chosen = -1;  // the record chosen in the partition list, or -1
    bool yes = false;  // the answer to the yes/no question
    Form form = INIT_PC98;  // initialisation's
    uint32_t value = 0;  // the FSID or signature typed
    std::vector<machine::Key> keys;
};

// The partition list: the cursor down to record k, then ENTER (now and then
// ESC instead).
void choose(Plan& p, fuzz::Input& in, uint16_t count) {
    uint8_t b = in.byte();
    int k = count ? b % count : 0;
    for (int i = 0; i < k; ++i) addKeys(p.keys, "DOWN");
    if (b >= 0xF0) {
        addKeys(p.keys, "ESC");
        return;
    }
    addKeys(p.keys, "ENTER");
    p.chosen = count ? k : -1;
}

Plan drawPlan(fuzz::Input& in, uint16_t count) {
    using key_path::atBars;
    Plan p;
    p.command = Command(in.byte() % COMMANDS);
    switch (p.command) {
    case CREATE:
        addKeys(p.keys, atBars(key_path::FREE_BLOCKS));
        for (unsigned i = in.byte() % 6; i > 0; --i) addKeys(p.keys, "DOWN");
        addKeys(p.keys, "ENTER");
        // The size (or the two cylinders), the name, the file-system bar:
        // what a question the drive does not ask is given goes to the next
        // one or is passed over by the yes/no question.
        for (unsigned i = 1 + in.byte() % 2; i > 0; --i) addLine(p.keys, in, "0123456789", 4);
        addLine(p.keys, in, "ABCxyz09 ", 6);
        for (unsigned i = in.byte() % 3; i > 0; --i) addKeys(p.keys, in.byte() & 1 ? "RIGHT" : "LEFT");
        addKeys(p.keys, "ENTER");
        p.yes = addYesNo(p.keys, in);
        break;
    case RELEASE:
        addKeys(p.keys, atBars(key_path::RELEASE));
        choose(p, in, count);
        p.yes = addYesNo(p.keys, in);
        break;
    case TOGGLE_ACTIVE:
        addKeys(p.keys, atBars(key_path::TOGGLE_ACTIVE));
        choose(p, in, count);
        break;
    case TOGGLE_BOOTABLE:
        addKeys(p.keys, atBars(key_path::TOGGLE_BOOTABLE));
        choose(p, in, count);
        break;
    case RENAME:
        addKeys(p.keys, atBars(key_path::RENAME));
        choose(p, in, count);
        addLine(p.keys, in, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.", 18);
        break;
    case CHANGE_FSID:
        addKeys(p.keys, atBars(key_path::CHANGE_FSID));
        choose(p, in, count);
        p.value = uint32_t(std::strtoul(("0" + addLine(p.keys, in, "0123456789ABCDEFaf", 3)).c_str(), nullptr, 16));
        break;
    case CHANGE_SIGNATURE:
        addKeys(p.keys, atBars(key_path::CHANGE_SIGNATURE));
        if (in.byte() % 4 == 0) {
            addText(p.keys, "FFFFFFFF");
            addKeys(p.keys, "ENTER");
            p.value = 0xFFFFFFFFu;
        } else {
            p.value = uint32_t(std::strtoul(("0" + addLine(p.keys, in, "0123456789ABCDEF", 8)).c_str(), nullptr, 16));
        }
        break;
    case WRITE_IPL: addKeys(p.keys, atBars(key_path::WRITE_IPL)); break;
    case INITIALISE: {
        static const std::string* const FORMS[] = {&key_path::FORM_PC98, &key_path::FORM_PCAT,
                                                   &key_path::FORM_UNUSED};
        addKeys(p.keys, atBars(key_path::INITIALISE));
        p.form = Form(in.byte() % 3);
        addKeys(p.keys, *FORMS[p.form]);
        p.yes = addYesNo(p.keys, in);
        break;
    }
    case COMMANDS: break;
    }
    return p;
}

// ---- What the machine wrote ----

// The trace of the machine in memory; the disk writes are taken out of it.
struct Trace {
    char* text = nullptr;
    size_t size = 0;
    size_t seen = 0;
    FILE* file = nullptr;
    Trace() {
        file = open_memstream(&text, &size);
        if (!file) std::abort();
    }
    ~Trace() {
        std::fclose(file);
        std::free(text);
    }
};

struct Written {
    uint8_t daua;
    uint64_t sector;
    uint32_t bytes;
};

std::vector<Written> newWrites(Trace& t) {
    std::fflush(t.file);
    std::vector<Written> out;
    std::string lines(t.text + t.seen, t.size - t.seen);
    t.seen = t.size;
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        unsigned daua = 0, sector = 0, bytes = 0, status = 0;
        std::string line = lines.substr(at, end - at);
        if (std::sscanf(line.c_str(), "disk write daua=%X sector=%u bytes=%u status=%X", &daua, &sector,
                        &bytes, &status) == 4 &&
            status == 0)
            out.push_back(Written{uint8_t(daua), sector, bytes});
        at = end + 1;
    }
    return out;
}

struct Range {
    uint64_t first, end;  // sectors, end exclusive
};

uint64_t sectorsFor(uint64_t bytes, uint32_t sectorSize) { return (bytes + sectorSize - 1) / sectorSize; }

// ---- The program's view and the disk's ----

int driveIndex(uint8_t daua) {
    for (uint16_t i = 0; i < driveCount; ++i)
        if (driveTable[i].daua == daua) return i;
    return -1;
}

Bytes front(fuzz::Pc98& pc, uint8_t daua) {
    Bytes b;
    pc.diskStart(daua, FRONT_BYTES, b);
    return b;
}

struct Records {
    PartitionRecord r[MAX_PARTITIONS];
    uint16_t count = 0;
};

Records held(int drive) {
    Records out;
    std::memcpy(out.r, partitionTable, sizeof out.r);
    out.count = driveTable[drive].partitionCount;
    if (out.count > MAX_PARTITIONS) out.count = MAX_PARTITIONS;
    return out;
}

// The drive's table as a fresh selection would read it now, the program's
// own state put back afterwards.
Records readBack(int drive) {
    static PartitionRecord table[MAX_PARTITIONS];
    static uint8_t area[START_AREA_BYTES];
    static DriveRecord drives[MAX_DRIVES];
    std::memcpy(table, partitionTable, sizeof table);
    std::memcpy(area, startArea, sizeof area);
    std::memcpy(drives, driveTable, sizeof drives);
    DriveGeometry geometry = driveGeometry;
    uint16_t entriesHeld = tableEntriesHeld, entriesIgnored = tableEntriesIgnored, count = driveCount;
    bool unread = startAreaUnread, following = mbrFollowingSectorsLoaded;
    bool rewrite = sectorRewriteFlag, signature = signatureWriteFlag;

    clearPartitionTable();
    std::memset(startArea, 0, START_AREA_BYTES);
    Records out;
    out.count = uint16_t(readPartitionTable(uint16_t(drive)));
    std::memcpy(out.r, partitionTable, sizeof out.r);

    std::memcpy(partitionTable, table, sizeof table);
    std::memcpy(startArea, area, sizeof area);
    std::memcpy(driveTable, drives, sizeof drives);
    driveGeometry = geometry;
    tableEntriesHeld = entriesHeld, tableEntriesIgnored = entriesIgnored, driveCount = count;
    startAreaUnread = unread, mbrFollowingSectorsLoaded = following;
    sectorRewriteFlag = rewrite, signatureWriteFlag = signature;
    return out;
}

// What a record says about its partition.  PC-98 flags follow the sid's
// bit on reading, and a command may set the two apart (the FSID command
// keeps the flags): flags count only when asked.
bool sameRecord(const PartitionRecord& a, const PartitionRecord& b, bool flags) {
    return a.startSector == b.startSector && a.sectorCount == b.sectorCount && a.endSector == b.endSector &&
           std::memcmp(a.name, b.name, sizeof a.name) == 0 && a.systemId == b.systemId && a.mid == b.mid &&
           a.pc98Reserved == b.pc98Reserved && a.pc98IplSectorHead == b.pc98IplSectorHead &&
           a.pc98StartSectorHead == b.pc98StartSectorHead &&
           (!flags || (a.flags & (FLAG_ACTIVE | FLAG_EXTENDED)) == (b.flags & (FLAG_ACTIVE | FLAG_EXTENDED)));
}

// PC/AT identifiers that differ only in their CHS or LBA form, as the
// writer sets them for an entry it makes.
uint8_t idFamily(uint8_t id) {
    switch (id) {
    case 0x01:
    case 0x02:
    case 0x04:
    case 0x06:
    case 0x0E: return 0x0E;
    case 0x0B:
    case 0x0C: return 0x0C;
    case 0x05:
    case 0x0F: return 0x0F;
    default: return id;
    }
}

bool sameExtent(const PartitionRecord& a, const PartitionRecord& b) {
    return a.startSector == b.startSector && a.sectorCount == b.sectorCount;
}

// For each record before, the index it has now, or -1 when it is gone.  The
// records stay in start order and commands keep the order among them: the
// same records in the same places, or the one released taken out (the one
// chosen: a table may hold two partitions of one extent), or one created
// put in at its place, or none left.  Another change of the count is -2.
std::vector<int> match(const Records& before, const Records& after, int chosen) {
    std::vector<int> to(before.count, -1);
    if (after.count == 0) return to;
    if (after.count == before.count) {
        for (uint16_t i = 0; i < before.count; ++i) to[i] = i;
    } else if (after.count + 1 == before.count && chosen >= 0 && chosen < before.count) {
        for (uint16_t i = 0; i < before.count; ++i) to[i] = int(i) < chosen ? i : int(i) == chosen ? -1 : i - 1;
    } else if (after.count == before.count + 1) {
        uint16_t added = 0;
        while (added < before.count && sameExtent(before.r[added], after.r[added])) ++added;
        for (uint16_t i = 0; i < before.count; ++i) to[i] = i < added ? i : i + 1;
    } else {
        to.assign(before.count, -2);
    }
    return to;
}

// The table's entries on the disk.
struct Table {
    size_t at = 0;
    uint16_t entryBytes = 0, entries = 0;
};

Table tableOf(uint16_t kind, uint32_t sectorSize) {
    Table t;
    if (isPc98Form(kind)) {
        t.at = sectorSize;
        t.entryBytes = PC98_ENTRY_BYTES;
        t.entries = sectorSize == 256 ? uint16_t(PC98_ENTRIES_256) : uint16_t(PC98_ENTRIES_512);
    } else if (isPcatForm(kind)) {
        t.at = MBR_ENTRIES;
        t.entryBytes = MBR_ENTRY_BYTES;
        t.entries = MBR_ENTRY_COUNT;
    }
    return t;
}

const uint8_t* entryAt(const Bytes& disk, const Table& t, uint16_t i) {
    size_t at = t.at + size_t(i) * t.entryBytes;
    return at + t.entryBytes <= disk.size() ? disk.data() + at : nullptr;
}

bool zeroEntry(const uint8_t* e, uint16_t bytes) {
    for (uint16_t i = 0; i < bytes; ++i)
        if (e[i]) return false;
    return true;
}

// ---- One step ----

struct Drive {
    uint8_t daua;
    uint32_t sectorSize;
    Bytes disk;  // its first sectors as they are now
};

// The drive-selection loop's work for a newly chosen drive.
void select(int drive) {
    clearPartitionTable();
    std::memset(startArea, 0, START_AREA_BYTES);
    sectorRewriteFlag = false;
    signatureWriteFlag = false;
    driveTable[drive].partitionCount = uint16_t(readPartitionTable(uint16_t(drive)));
}

struct Step {
    Plan plan;
    size_t on;              // index into the drives
    uint16_t kindBefore;
    bool gptBefore;         // the drive carried a GPT: nothing is written but by initialisation
    uint32_t signatureBefore;
    Records before;
    bool completed;         // the command came back (the keys did not run out)
    Result signal;
};

bool pcatInOrder(const Bytes& disk, const Table& t) {
    uint32_t last = 0;
    for (uint16_t i = 0; i < t.entries; ++i) {
        const uint8_t* e = entryAt(disk, t, i);
        if (!e) return false;
        uint32_t start = load32(e + MBR_ENTRY_START_LBA);
        if (start == 0 || load32(e + MBR_ENTRY_SECTOR_COUNT) == 0) continue;
        if (start < last) return false;
        last = start;
    }
    return true;
}

// Entries of records nobody changed, the order of a table written anew.
void checkEntries(const Step& s, const Records& now, const std::vector<int>& to, const Bytes& was,
                  const Bytes& disk, uint32_t sectorSize, bool anew) {
    bool pc98 = isPc98Form(s.kindBefore);
    Table t = tableOf(s.kindBefore, sectorSize);
    if (t.entries == 0) return;
    for (uint16_t i = 0; i < s.before.count; ++i) {
        const PartitionRecord& r = s.before.r[i];
        if (to[i] < 0 || int(i) == s.plan.chosen || !sameRecord(r, now.r[to[i]], true)) continue;
        if ((r.tableState & (TABLE_ON_DISK | TABLE_AS_READ)) != (TABLE_ON_DISK | TABLE_AS_READ)) continue;
        const uint8_t* read = entryAt(was, t, r.tableSlot);
        CHECK(read && std::memcmp(read, r.rawEntry, t.entryBytes) == 0);
        uint8_t expected[RAW_ENTRY_BYTES];
        std::memcpy(expected, r.rawEntry, sizeof expected);
        // Our PC/AT boot program cannot start an extended partition: the
        // boot code written takes its mark away, and only that.
        if (s.plan.command == WRITE_IPL && !pc98 && (r.flags & FLAG_EXTENDED)) expected[MBR_ENTRY_BOOT] = 0;
        uint16_t slot = anew ? uint16_t(to[i]) : r.tableSlot;
        const uint8_t* e = entryAt(disk, t, slot);
        CHECK(e && std::memcmp(e, expected, t.entryBytes) == 0);
    }
    if (anew) {
        // Record i in entry i, the entries behind them empty.
        for (uint16_t i = 0; i < t.entries; ++i) {
            const uint8_t* e = entryAt(disk, t, i);
            CHECK(e && zeroEntry(e, t.entryBytes) == (i >= now.count));
        }
        if (!pc98) CHECK(pcatInOrder(disk, t));
    } else if (!pc98 && pcatInOrder(was, t)) {
        CHECK(pcatInOrder(disk, t));
    }
}

// The bytes of the first sectors that no command but IPL writing and
// initialisation changes: in PC/AT form all but the entries, the boot mark
// and (the signature command) the disk signature; in PC-98 form all but the
// entries, sector 0's boot mark and the zeros in front of it on 1024-byte
// sectors, the IPL word that creation and release clear, and (the
// signature command) the signature sector.  A partition created may lie
// among them on a small disk.
void checkKeptBytes(const Step& s, const Bytes& was, const Bytes& disk, uint32_t ss,
                    const std::vector<Range>& created) {
    if (was.size() != disk.size()) return;
    Command c = s.plan.command;
    Table t = tableOf(s.kindBefore, ss);
    size_t word = ss == 512 || ss == 1024 ? IPL_WORD_OFFSET : IPL_WORD_OFFSET_SMALL;
    for (size_t i = 0; i < disk.size(); ++i) {
        if (disk[i] == was[i]) continue;
        bool may = i >= t.at && i < t.at + size_t(t.entries) * t.entryBytes;
        for (const Range& r : created) may = may || (i / ss >= r.first && i / ss < r.end);
        if (isPc98Form(s.kindBefore)) {
            may = may || i == ss - 2 || i == ss - 1 || (ss == 1024 && i >= 512 && i < ss);
            may = may || ((c == CREATE || c == RELEASE) && (i == word || i == word + 1) && disk[i] == 0);
            may = may || (c == CHANGE_SIGNATURE && ss == PC98_SIGNATURE_BYTES &&
                          i >= PC98_SIGNATURE_SECTOR * ss && i < (PC98_SIGNATURE_SECTOR + 1) * ss);
        } else {
            may = may || i == MBR_BOOT_MARK || i == MBR_BOOT_MARK + 1;
            may = may || (c == CHANGE_SIGNATURE && i >= MBR_DISK_SIGNATURE && i < MBR_DISK_SIGNATURE + 4);
        }
        CHECK(may);
    }
}

void checkStep(fuzz::Pc98& pc, const Step& s, std::vector<Drive>& drives, const std::vector<Written>& writes) {
    Drive& dr = drives[s.on];
    uint32_t ss = dr.sectorSize;
    int drive = driveIndex(dr.daua);
    CHECK(drive >= 0);  // every disk stays in the drive table, also after a rescan
    uint16_t kindAfter = driveTable[drive].layoutKind;
    Records now = held(drive);
    Command c = s.plan.command;
    // Initialisation empties the records and scans the drives again: the
    // count the scan leaves is the drive list's guess, the records are read
    // at the next selection.
    if (c == INITIALISE && s.completed && s.plan.yes && !(s.plan.form == INIT_PCAT && ss == 256)) now.count = 0;
    std::vector<int> to = match(s.before, now, c == RELEASE ? s.plan.chosen : -1);

    // The partitions created: records held now that were not there before.
    std::vector<bool> old(now.count, false);
    for (int j : to)
        if (j >= 0) old[size_t(j)] = true;
    std::vector<Range> allowed;
    for (uint16_t j = 0; j < now.count; ++j)
        if (!old[j] && c == CREATE) allowed.push_back(Range{now.r[j].startSector, now.r[j].endSector});
    size_t createdCount = allowed.size();
    bool created = now.count > s.before.count, released = now.count < s.before.count;

    // Where the command may write: the table sectors (the MBR with the
    // sector after it), the signature sector, the boot menu, the start of
    // the disk that initialisation clears.
    uint64_t tableSectors = std::max<uint64_t>(sectorsFor(1024, ss), 2);
    allowed.push_back(Range{0, tableSectors});
    if (c == CHANGE_SIGNATURE || c == INITIALISE)
        allowed.push_back(Range{PC98_SIGNATURE_SECTOR, PC98_SIGNATURE_SECTOR + 1});
    if (c == WRITE_IPL || c == INITIALISE) {
        uint64_t menu = ss == 256 ? 4 : 2;
        allowed.push_back(Range{menu, menu + sectorsFor(IPL_MENU_BYTES, ss)});
    }
    if (c == INITIALISE) allowed.push_back(Range{0, sectorsFor(START_AREA_BYTES, ss)});
    bool tableWritten = false;
    for (const Written& w : writes) {
        CHECK(w.daua == dr.daua);  // never on another drive
        uint64_t end = w.sector + sectorsFor(w.bytes, ss);
        bool inside = false;
        for (const Range& r : allowed) inside = inside || (w.sector >= r.first && end <= r.end);
        CHECK(inside);
        if (w.sector < tableSectors) tableWritten = true;
    }
    Bytes was;
    for (size_t i = 0; i < drives.size(); ++i) {
        Bytes after = front(pc, drives[i].daua);
        if (i != s.on) CHECK(after == drives[i].disk);
        if (i == s.on) was.swap(drives[i].disk);
        drives[i].disk.swap(after);
    }
    // A PC-98 sector 0 the step wrote: the IPL sector image, then on a
    // sector of 1024 bytes zeros, on a longer one what the sector held, and
    // the boot mark at its end.
    bool sector0 = false;
    for (const Written& w : writes) sector0 = sector0 || w.sector == 0;
    const Bytes& start = drives[s.on].disk;
    if (sector0 && isPc98Form(driveTable[drive].layoutKind) && start.size() >= ss) {
        CHECK(start[ss - 2] == BOOT_MARK_LOW && start[ss - 1] == BOOT_MARK_HIGH);
        for (size_t i = 512; i + 2 < ss; ++i) CHECK(start[i] == (ss == 1024 ? 0 : was[i]));
    }

    if (c != WRITE_IPL && c != INITIALISE && tableFormOf(driveTable[drive].layoutKind) == tableFormOf(s.kindBefore) &&
        tableFormOf(s.kindBefore) != TABLE_FORM_NONE)
        checkKeptBytes(s, was, start, ss, std::vector<Range>(allowed.begin(), allowed.begin() + long(createdCount)));

    // Every command but creation (whose size question is asked again
    // until it gives at least one MiB) ends with the keys planned for it.
    CHECK(s.completed || c == CREATE);
    if (!s.completed) return;

    // What the command changed in memory: creation adds one partition,
    // release takes away the one chosen, initialisation all of them; every
    // other record stays as it was, but the one a state command chose (and
    // on PC/AT disks the active mark of the others, when one is switched on).
    for (int j : to) CHECK(j != -2);
    CHECK(!created || c == CREATE);
    CHECK(!released || c == RELEASE || (c == INITIALISE && now.count == 0));
    bool pc98 = isPc98Form(s.kindBefore);
    for (uint16_t i = 0; i < s.before.count; ++i) {
        if (to[i] < 0 || sameRecord(s.before.r[i], now.r[to[i]], true)) continue;
        bool mayChange = int(i) == s.plan.chosen && c != RELEASE;
        if (c == TOGGLE_ACTIVE && !pc98 && s.plan.chosen >= 0) {
            // Such an entry is made anew: its identifier in the form its
            // place on the disk calls for.
            PartitionRecord off = s.before.r[i];
            off.flags = uint8_t(off.flags & ~FLAG_ACTIVE);
            if (idFamily(off.systemId) == idFamily(now.r[to[i]].systemId)) off.systemId = now.r[to[i]].systemId;
            mayChange = mayChange || sameRecord(off, now.r[to[i]], true);
        }
        CHECK(mayChange);
    }
    // What the keys asked for was done, on this drive: a partition chosen
    // in the list of a drive with a table changed as the command says and
    // the table written; the one released gone, or nothing written on "no";
    // the signature typed; the form asked for, or nothing on "no".
    // (On a disk too small for the start area a write may fail, reported.)
    // A disk that carries a GPT (a header in sector 1, an EEh entry) is
    // shown but never written, but by a volume initialisation.
    if (s.gptBefore && c != INITIALISE) CHECK(writes.empty());
    bool hasTable = !s.gptBefore && tableFormOf(s.kindBefore) != TABLE_FORM_NONE &&
                    driveTable[drive].totalSectors * ss >= FRONT_BYTES;
    int k = s.plan.chosen;
    bool picked = hasTable && k >= 0 && k < s.before.count;
    const PartitionRecord* prior = picked ? &s.before.r[k] : nullptr;
    const PartitionRecord* is = picked && to[k] >= 0 ? &now.r[to[k]] : nullptr;
    switch (c) {
    case TOGGLE_ACTIVE:
        if (!picked) break;
        CHECK(is && tableWritten);
        if (pc98) {
            CHECK((is->flags ^ prior->flags) == FLAG_ACTIVE && (is->systemId ^ prior->systemId) == PC98_SID_ACTIVE);
        } else {
            bool on = !(prior->flags & (FLAG_ACTIVE | FLAG_EXTENDED));
            CHECK(bool(is->flags & FLAG_ACTIVE) == on);
        }
        break;
    case TOGGLE_BOOTABLE:
        if (picked && pc98) CHECK(is && tableWritten && (is->mid ^ prior->mid) == PC98_MID_BOOTABLE);
        break;
    case RENAME:
        if (picked && pc98) CHECK(is && tableWritten);
        break;
    case CHANGE_FSID:
        if (picked && pc98) CHECK(is && tableWritten && is->systemId == uint8_t(s.plan.value));
        break;
    case RELEASE:
        if (picked && s.plan.yes) CHECK(released && to[k] == -1 && tableWritten);
        if (picked && !s.plan.yes) CHECK(writes.empty());
        break;
    case CHANGE_SIGNATURE:
        if (tableFormOf(s.kindBefore) == TABLE_FORM_NONE || ss != 512) {
            CHECK(writes.empty());
        } else if (hasTable) {
            uint32_t kept = s.plan.value == 0xFFFFFFFFu ? s.signatureBefore : s.plan.value;
            CHECK(tableWritten && driveTable[drive].diskSignature == kept);
        }
        break;
    case WRITE_IPL:
        if (hasTable) CHECK(tableWritten);
        break;
    case INITIALISE:
        if (!s.plan.yes || (s.plan.form == INIT_PCAT && ss == 256)) {
            CHECK(writes.empty());
        } else if (driveTable[drive].totalSectors * ss >= FRONT_BYTES) {
            CHECK(now.count == 0 && tableWritten);
            if (s.plan.form == INIT_PC98) CHECK(isPc98Form(kindAfter));
            if (s.plan.form == INIT_PCAT) CHECK(isPcatForm(kindAfter));
            if (s.plan.form == INIT_UNUSED) CHECK(kindAfter == KIND_UNFORMATTED);
        }
        break;
    default: break;
    }

    // A new partition lies on the disk and overlaps no other.
    for (uint16_t j = 0; j < now.count; ++j) {
        if (old[j]) continue;
        const PartitionRecord& n = now.r[j];
        CHECK(n.sectorCount != 0 && n.endSector == uint64_t(n.startSector) + n.sectorCount);
        CHECK(n.endSector <= driveTable[drive].totalSectors);
        for (uint16_t k = 0; k < now.count; ++k) {
            const PartitionRecord& o = now.r[k];
            if (k == j || (o.flags & FLAG_DAMAGED)) continue;
            CHECK(n.endSector <= o.startSector || n.startSector >= uint64_t(o.startSector) + o.sectorCount);
        }
    }

    // The table on the disk reads as the records the program holds.
    bool goesOn = s.signal == LOOP_NEXT_COMMAND;
    if (!tableWritten && !goesOn) return;
    Records disk = readBack(drive);
    CHECK(disk.count == now.count);
    bool flags = goesOn || !pc98;
    for (uint16_t j = 0; j < now.count && j < disk.count; ++j) CHECK(sameRecord(now.r[j], disk.r[j], flags));
    if (tableWritten && c != INITIALISE && tableFormOf(kindAfter) == tableFormOf(s.kindBefore))
        checkEntries(s, now, to, was, drives[s.on].disk, ss, created || released);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint8_t setup = in.byte();
    fuzz::Pc98 pc;
    std::vector<Drive> drives;
    for (size_t i = 0; i < 1u + (setup & 1); ++i) {
        machine::Geometry g = fuzz::drawGeometry(in, 1024);
        Bytes start = buildDisk(in, g);
        pc.attachRaw(DAUAS[i], g, start.data(), start.size());
        drives.push_back(Drive{DAUAS[i], g.sectorSize, Bytes()});
    }
    pc.startProgram(0x80);
    if (setup & 2) optionFlags |= OPTION_CYLINDER_MODE;
    Trace trace;
    pc.machine().openTrace(trace.file);
    driveCount = scanDrives();
    refreshDriveLines();
    for (Drive& d : drives) d.disk = front(pc, d.daua);
    newWrites(trace);

    int current = -1;
    bool goesOn = false;
    unsigned steps = 1 + in.byte() % MAX_STEPS;
    for (unsigned n = 0; n < steps && in.restSize() > 0; ++n) {
        Step s;
        s.on = in.byte() % drives.size();
        int drive = driveIndex(drives[s.on].daua);
        if (drive < 0) continue;  // too short to be taken for a drive
        if (!(goesOn && drive == current)) select(drive);
        s.kindBefore = driveTable[drive].layoutKind;
        s.gptBefore = gptInStartArea;
        s.signatureBefore = driveTable[drive].diskSignature;
        s.before = held(drive);
        s.plan = drawPlan(in, s.before.count);
        // Outside PC-98 form the state bar has two items: the paths further
        // right stop on the active switch.
        Command c = s.plan.command;
        if (!isPc98Form(s.kindBefore) && (c == TOGGLE_BOOTABLE || c == RENAME || c == CHANGE_FSID))
            s.plan.command = TOGGLE_ACTIVE;
        pc.setKeys(s.plan.keys);
        s.completed = true;
        s.signal = RESULT_CANCELLED;
        try {
            s.signal = runOneCommand(uint16_t(drive));
        } catch (const fuzz::ProgramEnded& e) {
            CHECK(e.status == 125);  // only the keys ran out
            s.completed = false;
        }
        checkStep(pc, s, drives, newWrites(trace));
        current = driveIndex(drives[s.on].daua);
        goesOn = s.completed && s.signal == LOOP_NEXT_COMMAND;
    }
    pc.machine().openTrace(nullptr);
    return 0;
}
