// The machine's MS-DOS file calls over a scratch directory: each call with
// its errors, the name rules, case folding, symbolic links, handle
// exhaustion, file times and the faults on purpose.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>

#include "disk_images.h"
#include "host/options/host_options.h"

namespace {
using namespace pc98;

// The names are sorted because readdir promises no order, so tests can compare with a fixed list.
// A directory that cannot be opened gives an empty list, the same as an empty directory.
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Goes straight to the host, past the machine's calls, and replaces old contents. The temporary
// stream closes at the end of the statement, so the bytes are in the file on return.
void writeHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Built from iterators rather than a C string, so zero bytes survive; the test of writes past the
// end compares them.
std::string readHostFile(const std::string& path) {
    std::vector<uint8_t> b = readFileBytes(path);
    return std::string(b.begin(), b.end());
}

// Gives -1 when stat fails, so a missing file does not match an expected time.
time_t mtimeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}
}  // namespace

// The tests act as a program would: they load registers, raise INT_DOS and look at the carry flag
// and AX. Host helpers then check the directory from the other side.
class DosFilesTest : public DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        bootIn(dir);
    }
    // A test calls this again to change the directory, the version or the clock. Each call boots
    // with a new configuration, opens the trace and assigns names and buffer anew, so offsets
    // taken before it must not be used afterwards.
    void bootIn(const std::string& directory, uint8_t dosMajor = 6) {
        machine::MachineConfig c;
        c.dosDirectory = directory;
        c.dosMajor = dosMajor;
        c.clock = clock;
        boot(c);
        m->openTrace(traceFile);
        names = static_cast<char*>(nearAlloc(2 * NAME_ROOM));
        buffer = static_cast<uint8_t*>(nearAlloc(BUFFER_BYTES));
    }

    // DS is set to the data segment, so DX can be a near offset for calls that take a pointer.
    // Registers not listed, such as ES and DI, stay zero; rename needs them and fills its own set.
    Regs call(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        Regs r{};
        r.h.ah = ah;
        r.h.al = al;
        r.x.bx = bx;
        r.x.cx = cx;
        r.x.dx = dx;
        r.x.ds = dataSegment();
        interrupt(INT_DOS, r);
        return r;
    }
    // The slot is cleared first, which ends a shorter name with a NUL. A name of NAME_ROOM bytes
    // fills the slot and has none. The next name put in the same slot overwrites this one, so a
    // call with two names needs both slots.
    uint16_t nameAt(const std::string& name, int slot = 0) {
        char* p = names + slot * NAME_ROOM;
        std::memset(p, 0, NAME_ROOM);
        std::memcpy(p, name.data(), std::min<size_t>(name.size(), NAME_ROOM));
        return nearOffset(p, NAME_ROOM);
    }
    Regs create(const std::string& name, uint16_t attribute = FILE_ARCHIVE) {
        return call(DOS_CREATE_FILE, 0, 0, attribute, nameAt(name));
    }
    Regs open(const std::string& name, uint8_t mode = OPEN_READ) {
        return call(DOS_OPEN_FILE, mode, 0, 0, nameAt(name));
    }
    Regs close(uint16_t h) { return call(DOS_CLOSE_FILE, 0, h); }
    // The bytes must fit in BUFFER_BYTES. An empty string gives a count of 0, which MS-DOS takes
    // as an order to cut the file at the pointer, not as a write that does nothing.
    Regs write(uint16_t h, const std::string& bytes) {
        std::memcpy(buffer, bytes.data(), bytes.size());
        return call(DOS_WRITE_HANDLE, 0, h, uint16_t(bytes.size()), nearOffset(buffer, 1));
    }
    // Reads up to count bytes; AX in the registers, the bytes in out.
    Regs read(uint16_t h, uint16_t count, std::string* out = nullptr) {
        // Uses the same buffer as write, so count may be at most BUFFER_BYTES. After an error AX
        // holds the error code, not a length, so out is emptied instead of being filled from it.
        Regs r = call(DOS_READ_HANDLE, 0, h, count, nearOffset(buffer, 1));
        if (out) *out = r.x.cflag ? "" : std::string(reinterpret_cast<char*>(buffer), r.x.ax);
        return r;
    }
    // The offset travels as CX:DX, high word first, with negative values in two's complement: -10
    // becomes FFFF:FFF6.
    Regs seek(uint16_t h, uint8_t origin, int32_t offset) {
        uint32_t u = uint32_t(offset);
        return call(DOS_MOVE_FILE_POINTER, origin, h, uint16_t(u >> 16), uint16_t(u));
    }
    Regs remove(const std::string& name) { return call(DOS_DELETE_FILE, 0, 0, 0, nameAt(name)); }
    // The old name goes in DS:DX and the new one in ES:DI. They use slots 0 and 1 so the second
    // does not overwrite the first.
    Regs rename(const std::string& from, const std::string& to) {
        Regs r{};
        r.h.ah = DOS_RENAME_FILE;
        r.x.ds = dataSegment();
        r.x.dx = nameAt(from, 0);
        r.x.es = dataSegment();
        r.x.di = nameAt(to, 1);
        interrupt(INT_DOS, r);
        return r;
    }
    // A new file with these bytes through the calls; its handle is closed.
    void makeFile(const std::string& name, const std::string& bytes) {
        // A failed ASSERT leaves just this function; the test that called it goes on.
        Regs c = create(name);
        ASSERT_FALSE(c.x.cflag) << name;
        if (!bytes.empty()) {
            ASSERT_EQ(write(c.x.ax, bytes).x.ax, bytes.size());
        }
        ASSERT_FALSE(close(c.x.ax).x.cflag);
    }
    // AX is an error code only when carry is set, so both are checked.
    void expectError(const Regs& r, uint16_t code, const std::string& what) {
        EXPECT_TRUE(r.x.cflag) << what;
        EXPECT_EQ(r.x.ax, code) << what;
    }

    // Longer than the 128 bytes in which a name must end, so a name with no NUL within that range
    // can be passed.
    static constexpr uint16_t NAME_ROOM = 160;
    static constexpr uint16_t BUFFER_BYTES = 0x8000;
    // bootIn copies this into the configuration, so a change takes effect at the next bootIn.
    machine::MachineConfig::FixedClock clock;
    char* names = nullptr;
    uint8_t* buffer = nullptr;
};

TEST_F(DosFilesTest, CreatedFileReadsBackToItsEndAndTheTraceNamesEachCall) {
    Regs c = create("KUKAKU.EXE");
    ASSERT_FALSE(c.x.cflag);
    // MS-DOS gives a program handles 0 to 4 for its standard devices, so the first file gets 5.
    EXPECT_EQ(c.x.ax, 5);
    EXPECT_EQ(write(5, "0123456789").x.ax, 10);
    EXPECT_FALSE(close(5).x.cflag);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"KUKAKU.EXE"});
    EXPECT_EQ(readHostFile(file("KUKAKU.EXE")), "0123456789");

    Regs o = open("KUKAKU.EXE");
    ASSERT_FALSE(o.x.cflag);
    EXPECT_EQ(o.x.ax, 5);
    std::string got;
    EXPECT_EQ(read(5, 4, &got).x.ax, 4);
    EXPECT_EQ(got, "0123");
    EXPECT_EQ(read(5, 100, &got).x.ax, 6);  // what is left
    EXPECT_EQ(got, "456789");
    // Reading at the end is no error: carry is clear and AX is 0.
    Regs end = read(5, 100);
    EXPECT_FALSE(end.x.cflag);
    EXPECT_EQ(end.x.ax, 0);
    EXPECT_FALSE(call(DOS_DISK_RESET).x.cflag);
    EXPECT_FALSE(close(5).x.cflag);

    std::vector<std::string> t = traceLines("file");
    // The new file is synced together with its directory before the close line. The second close
    // has no sync before it, because that handle only read. The disk reset shows as "file flush",
    // and the attribute is in hex.
    std::vector<std::string> want = {
        "file create name=KUKAKU.EXE attribute=20 handle=5", "file write handle=5 bytes=10",
        "file sync handle=5", "file sync directory", "file close handle=5", "file open name=KUKAKU.EXE mode=0 handle=5", "file read handle=5 bytes=4",
        "file read handle=5 bytes=6", "file read handle=5 bytes=0", "file flush", "file close handle=5"};
    EXPECT_EQ(t, want);
}

TEST_F(DosFilesTest, NamesAreMsDos83NamesOfTheOneDirectory) {
    struct Accepted {
        std::string name;
        std::string host;  // UTF-8
    } accepted[] = {
        {"A", "A"},
        {"abcdefgh.txt", "ABCDEFGH.TXT"},
        {"!#$%&'()", "!#$%&'()"},
        {"-@^_`{}~.A1", "-@^_`{}~.A1"},
        {"FOO.", "FOO"},
        {"\x8A\xBF\x8E\x9A.TXT", u8"漢字.TXT"},  // Shift-JIS kanji
        {"\x95\x5C.x", u8"表.X"},                // a trail byte that is '\'
        {"\xB1\xB2", u8"ｱｲ"},                    // one-byte kana
    };
    // Each file is deleted before the next is made, so the listing must hold exactly the one host
    // name expected.
    for (const Accepted& a : accepted) {
        Regs c = create(a.name);
        ASSERT_FALSE(c.x.cflag) << a.host;
        close(c.x.ax);
        EXPECT_EQ(listDir(dir), std::vector<std::string>{a.host});
        // The first case opens "A" as "a" to check case folding. The close of 5 below relies on
        // the created file's handle being free again, so that open is given the same number.
        EXPECT_FALSE(open(a.host == "A" ? "a" : a.name).x.cflag) << a.host;
        close(5);
        EXPECT_FALSE(remove(a.name).x.cflag) << a.host;
        EXPECT_TRUE(listDir(dir).empty()) << a.host;
    }

    // Names with a drive, a separator or a leading dot give path not found. Wildcards, overlong
    // parts and characters that are not allowed give file not found. Device names are denied, even
    // with an extension as in con.txt.
    struct Refused {
        std::string name;
        uint16_t error;
    } refused[] = {
        {"", DOS_ERROR_FILE_NOT_FOUND},
        {"C:FOO", DOS_ERROR_PATH_NOT_FOUND},
        {"A:\\FOO", DOS_ERROR_PATH_NOT_FOUND},
        {"SUB\\FOO", DOS_ERROR_PATH_NOT_FOUND},
        {"SUB/FOO", DOS_ERROR_PATH_NOT_FOUND},
        {"..", DOS_ERROR_PATH_NOT_FOUND},
        {".", DOS_ERROR_PATH_NOT_FOUND},
        {"..\\FOO", DOS_ERROR_PATH_NOT_FOUND},
        {".PROFILE", DOS_ERROR_PATH_NOT_FOUND},
        {"*.EXE", DOS_ERROR_FILE_NOT_FOUND},
        {"A?.TXT", DOS_ERROR_FILE_NOT_FOUND},
        {"ABCDEFGHI", DOS_ERROR_FILE_NOT_FOUND},
        {"A.TEXT", DOS_ERROR_FILE_NOT_FOUND},
        {"A.B.C", DOS_ERROR_FILE_NOT_FOUND},
        {"A B", DOS_ERROR_FILE_NOT_FOUND},
        {"A+B;C", DOS_ERROR_FILE_NOT_FOUND},
        {"A\tB", DOS_ERROR_FILE_NOT_FOUND},
        {"\x8A", DOS_ERROR_FILE_NOT_FOUND},  // a lead byte without its trail
        {"A\x80", DOS_ERROR_FILE_NOT_FOUND},  // no character on the host
        {"NUL", DOS_ERROR_ACCESS_DENIED},
        {"con.txt", DOS_ERROR_ACCESS_DENIED},
        {std::string(NAME_ROOM, 'A'), DOS_ERROR_PATH_NOT_FOUND},  // no NUL in 128 bytes
    };
    writeHostFile(file("SUB"), "x");  // a file that a path through "SUB" must not reach
    for (const Refused& r : refused) {
        expectError(create(r.name), r.error, "create " + r.name);
        expectError(open(r.name), r.error, "open " + r.name);
        expectError(remove(r.name), r.error, "delete " + r.name);
        // SUB exists, so the error can only come from the new name.
        expectError(rename("SUB", r.name), r.error, "rename to " + r.name);
        // Checked after each name, so a call that reports an error but still makes or renames
        // something is caught at once.
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"SUB"}) << r.name;
    }
}

TEST_F(DosFilesTest, HostNamesMatchWithoutRegardToCase) {
    writeHostFile(file("hdformat.exe"), "donor");
    std::string got;
    // The host file is in lower case, and each spelling must reach it.
    for (const char* name : {"HDFORMAT.EXE", "HdFormat.Exe", "hdformat.exe"}) {
        Regs o = open(name);
        ASSERT_FALSE(o.x.cflag) << name;
        read(o.x.ax, 10, &got);
        EXPECT_EQ(got, "donor");
        close(o.x.ax);
    }
    makeFile("HDFORMAT.EXE", "new");  // takes the host file's own name
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"hdformat.exe"});
    EXPECT_EQ(readHostFile(file("hdformat.exe")), "new");
    // A rename writes the new name in upper case, unlike the create above, which kept the spelling
    // of the host file it found.
    EXPECT_FALSE(rename("hdformat.EXE", "Old.Exe").x.cflag);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"OLD.EXE"});

    // Two host spellings of one name: the upper-case one is the file.
    writeHostFile(file("a.txt"), "lower");
    writeHostFile(file("A.TXT"), "upper");
    // Asks in lower case and still must get the upper-case file, so an exact match with the host
    // name does not come first.
    Regs o = open("a.txt");
    read(o.x.ax, 10, &got);
    EXPECT_EQ(got, "upper");
}

TEST_F(DosFilesTest, LinksDirectoriesAndFifosInTheDirectoryAreNeverOpened) {
    Scratch elsewhere;
    const std::string& outside = elsewhere.dir;
    writeHostFile(outside + "/SECRET", "outside");
    ASSERT_EQ(symlink((outside + "/SECRET").c_str(), file("LINK.TXT").c_str()), 0);
    // The target does not exist. A create that followed this link would make NEW outside the
    // directory, which the listing of outside below would show.
    ASSERT_EQ(symlink((outside + "/NEW").c_str(), file("DANGLE").c_str()), 0);
    ASSERT_EQ(mkdir(file("SUBDIR").c_str(), 0755), 0);
    // Opening a FIFO can block until the other end is opened, so a machine that opened it before
    // checking its type could hang the test.
    ASSERT_EQ(mkfifo(file("PIPE").c_str(), 0644), 0);
    for (const char* name : {"LINK.TXT", "DANGLE", "SUBDIR", "PIPE"}) {
        for (uint8_t mode : {OPEN_READ, OPEN_WRITE, OPEN_READ_WRITE})
            expectError(open(name, mode), DOS_ERROR_ACCESS_DENIED, std::string("open ") + name);
        expectError(create(name), DOS_ERROR_ACCESS_DENIED, std::string("create ") + name);
        expectError(remove(name), DOS_ERROR_ACCESS_DENIED, std::string("delete ") + name);
        expectError(rename(name, "OTHER"), DOS_ERROR_ACCESS_DENIED, std::string("rename ") + name);
    }
    EXPECT_EQ(readHostFile(outside + "/SECRET"), "outside");
    EXPECT_EQ(listDir(outside), std::vector<std::string>{"SECRET"});
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"DANGLE", "LINK.TXT", "PIPE", "SUBDIR"}));
}

TEST_F(DosFilesTest, AccessModesAndHandlesAreChecked) {
    makeFile("DATA.BIN", "abc");
    // The low bits of the mode choose the access: 0 to 2 are read, write and both, and 3 means
    // nothing.
    expectError(open("DATA.BIN", 3), DOS_ERROR_INVALID_ACCESS, "mode 3");
    expectError(open("DATA.BIN", 0x0A), DOS_ERROR_INVALID_ACCESS, "reserved bit 3");
    expectError(open("MISSING.BIN"), DOS_ERROR_FILE_NOT_FOUND, "missing");

    Regs ro = open("DATA.BIN", OPEN_READ | 0x40);  // sharing bits are taken
    ASSERT_FALSE(ro.x.cflag);
    expectError(write(ro.x.ax, "x"), DOS_ERROR_ACCESS_DENIED, "write on a read handle");
    Regs wo = open("DATA.BIN", OPEN_WRITE);
    ASSERT_FALSE(wo.x.cflag);
    // The read handle still holds 5, so this one gets the next number.
    EXPECT_EQ(wo.x.ax, 6);
    expectError(read(wo.x.ax, 1), DOS_ERROR_ACCESS_DENIED, "read on a write handle");
    EXPECT_EQ(write(wo.x.ax, "X").x.ax, 1);
    close(wo.x.ax);
    std::string got;
    read(ro.x.ax, 3, &got);
    // The read handle was opened before the write and still sees the new byte: "abc" has become
    // "Xbc". Its own pointer has not moved from 0.
    EXPECT_EQ(got, "Xbc");
    close(ro.x.ax);

    // Handle 3 is below the range given to files, 5 and 19 are in it but closed, and 20 and 0xFFFF
    // lie beyond it. Close is left out for 3.
    for (uint16_t h : {3, 5, 19, 20, 0xFFFF}) {
        std::string what = "handle " + std::to_string(h);
        expectError(read(h, 1), DOS_ERROR_INVALID_HANDLE, what);
        expectError(seek(h, SEEK_FROM_START, 0), DOS_ERROR_INVALID_HANDLE, what);
        expectError(call(DOS_FILE_TIME, FILE_TIME_GET, h), DOS_ERROR_INVALID_HANDLE, what);
        if (h >= 5) expectError(close(h), DOS_ERROR_INVALID_HANDLE, what);
        expectError(write(h, "x"), DOS_ERROR_INVALID_HANDLE, what);
    }
}

TEST_F(DosFilesTest, FilePointerMovesReadPastTheEndAndWritesWithNoBytesCut) {
    makeFile("F.BIN", std::string(100, 'a'));
    Regs o = open("F.BIN", OPEN_READ_WRITE);
    uint16_t h = o.x.ax;
    Regs s = seek(h, SEEK_FROM_END, 0);
    // The call returns the new position in DX:AX, high word in DX.
    EXPECT_EQ(uint32_t(s.x.dx) << 16 | s.x.ax, 100u);
    s = seek(h, SEEK_FROM_END, -10);
    EXPECT_EQ(uint32_t(s.x.dx) << 16 | s.x.ax, 90u);
    EXPECT_EQ(read(h, 50).x.ax, 10);
    EXPECT_EQ(read(h, 50).x.ax, 0);
    // The reads have moved the pointer to 100, so 50 back from there is 50.
    s = seek(h, SEEK_FROM_POINTER, -50);
    EXPECT_EQ(uint32_t(s.x.dx) << 16 | s.x.ax, 50u);
    // Moving past the end is allowed and does not change the file; the read there just returns no
    // bytes.
    s = seek(h, SEEK_FROM_START, 0x12345);
    EXPECT_EQ(s.x.dx, 0x0001);
    EXPECT_EQ(s.x.ax, 0x2345);
    EXPECT_EQ(read(h, 10).x.ax, 0);
    expectError(seek(h, 3, 0), DOS_ERROR_INVALID_FUNCTION, "origin 3");

    // Writing past the end fills the gap with zeros; no bytes cuts the file
    // at the pointer.
    seek(h, SEEK_FROM_START, 104);
    EXPECT_EQ(write(h, "zz").x.ax, 2);
    EXPECT_EQ(readHostFile(file("F.BIN")), std::string(100, 'a') + std::string(4, '\0') + "zz");
    seek(h, SEEK_FROM_START, 40);
    Regs cut = write(h, "");
    EXPECT_FALSE(cut.x.cflag);
    EXPECT_EQ(cut.x.ax, 0);
    EXPECT_EQ(readHostFile(file("F.BIN")), std::string(40, 'a'));

    // Before the start: the pointer wraps as MS-DOS's does; nothing is read
    // and nothing written, and the file stays as it is.
    s = seek(h, SEEK_FROM_START, -1);
    EXPECT_EQ(s.x.dx, 0xFFFF);
    EXPECT_EQ(s.x.ax, 0xFFFF);
    EXPECT_EQ(read(h, 10).x.ax, 0);
    Regs w = write(h, "x");
    EXPECT_FALSE(w.x.cflag);
    EXPECT_EQ(w.x.ax, 0);
    expectError(write(h, ""), DOS_ERROR_ACCESS_DENIED, "cut at 4 GiB");
    close(h);
    EXPECT_EQ(readHostFile(file("F.BIN")), std::string(40, 'a'));
}

TEST_F(DosFilesTest, FifteenFilesAtOnceThenTooManyOpenFiles) {
    makeFile("ONE", "1");
    // A program has 20 handles, and the five standard ones leave 5 to 19, fifteen in all.
    for (uint16_t h = 5; h < 20; ++h) {
        Regs o = open("ONE");
        ASSERT_FALSE(o.x.cflag);
        EXPECT_EQ(o.x.ax, h);
    }
    expectError(open("ONE"), DOS_ERROR_TOO_MANY_OPEN_FILES, "open");
    // The listing below shows no TWO, so a create that finds no free handle must fail without
    // leaving a host file behind.
    expectError(create("TWO"), DOS_ERROR_TOO_MANY_OPEN_FILES, "create");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"ONE"});
    close(12);
    // Handle 12 is the one free slot, so the new file must take it.
    EXPECT_EQ(create("TWO").x.ax, 12);
}

TEST_F(DosFilesTest, DateAndTimeRoundTripThroughTheHostFile) {
    makeFile("KUKAKU.EXE", "x");
    Regs o = open("KUKAKU.EXE");
    // The time packs hours, minutes and seconds halved, so 3 means 6 seconds: 0x2000 + 0xA0 + 3 =
    // 20A3. The date counts years from 1980: 21 is 2001, and 0x2A00 + 0x40 + 3 = 2A43. The trace
    // line below shows both values.
    const uint16_t TIME = 4 << 11 | 5 << 5 | 3, DATE = 21 << 9 | 2 << 5 | 3;  // 2001-02-03 04:05:06
    // The handle was opened for reading, and setting the time works on it all the same. The close
    // that follows must not replace the time.
    Regs s = call(DOS_FILE_TIME, FILE_TIME_SET, o.x.ax, TIME, DATE);
    EXPECT_FALSE(s.x.cflag);
    close(o.x.ax);
    std::tm tm{};
    // struct tm counts years from 1900 and months from 0. mktime reads it as local time, so the
    // MS-DOS stamp is taken as local time too, and -1 lets mktime work out daylight saving.
    tm.tm_year = 101, tm.tm_mon = 1, tm.tm_mday = 3, tm.tm_hour = 4, tm.tm_min = 5, tm.tm_sec = 6;
    tm.tm_isdst = -1;
    EXPECT_EQ(mtimeOf(file("KUKAKU.EXE")), std::mktime(&tm));
    o = open("kukaku.exe");
    Regs g = call(DOS_FILE_TIME, FILE_TIME_GET, o.x.ax);
    EXPECT_FALSE(g.x.cflag);
    EXPECT_EQ(g.x.cx, TIME);
    EXPECT_EQ(g.x.dx, DATE);
    expectError(call(DOS_FILE_TIME, 0x02, o.x.ax), DOS_ERROR_INVALID_FUNCTION, "AL 2");
    EXPECT_NE(traceLines("file time set handle=5 time=20A3 date=2A43").size(), 0u);

    // A host time before 1980 shows as the first day MS-DOS has.
    struct timespec old[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file("KUKAKU.EXE").c_str(), old, 0), 0);
    g = call(DOS_FILE_TIME, FILE_TIME_GET, o.x.ax);
    EXPECT_EQ(g.x.cx, 0);
    // Year 0, month 1, day 1 is 1 January 1980, with the time at midnight.
    EXPECT_EQ(g.x.dx, 1 << 5 | 1);
}

TEST_F(DosFilesTest, ChangedFilesTakeTheFixedClockWhenTheyAreClosedOrTheProgramEnds) {
    clock.set = true;
    clock.year = 1999, clock.month = 12, clock.day = 31, clock.hour = 23, clock.minute = 58, clock.second = 0;
    // SetUp has already booted without the fixed clock, so the machine is booted again after the
    // fields are filled in.
    bootIn(dir);
    std::tm tm{};
    tm.tm_year = 99, tm.tm_mon = 11, tm.tm_mday = 31, tm.tm_hour = 23, tm.tm_min = 58, tm.tm_isdst = -1;
    const time_t fixed = std::mktime(&tm);

    makeFile("NEW.TXT", "abc");
    EXPECT_EQ(mtimeOf(file("NEW.TXT")), fixed);
    writeHostFile(file("READ.TXT"), "r");
    // This file is written on the host with the real time, so a stamp from the fixed clock at
    // close would show as a change.
    time_t before = mtimeOf(file("READ.TXT"));
    Regs r = open("READ.TXT");
    close(r.x.ax);
    EXPECT_EQ(mtimeOf(file("READ.TXT")), before);  // only read: left alone

    Regs c = create("OPEN.TXT");
    write(c.x.ax, "left open");
    // The file is still open at exit. Ending the program must close it, with its bytes written and
    // its time set. The 3 in AL comes back as the exit status.
    EXPECT_EQ(exitStatusOf([&] { call(DOS_EXIT, 3); }), 3);
    EXPECT_EQ(mtimeOf(file("OPEN.TXT")), fixed);
    EXPECT_EQ(readHostFile(file("OPEN.TXT")), "left open");
}

TEST_F(DosFilesTest, CreationTimeIsAnsweredFromMsDos7On) {
    makeFile("K.EXE", "");
    // Both boots use the same directory, so the file made before the loop is there each time; only
    // the MS-DOS version differs.
    for (uint8_t major : {6, 7}) {
        bootIn(dir, major);
        Regs o = open("K.EXE");
        Regs s = call(DOS_FILE_TIME, FILE_CREATION_TIME_SET, o.x.ax, 0x2000, 0x2A43);
        if (major < 7)
            expectError(s, DOS_ERROR_INVALID_FUNCTION, "MS-DOS 6");
        else
            EXPECT_FALSE(s.x.cflag);
    }
}

TEST_F(DosFilesTest, DeleteAndRenameNeverReplaceAFile) {
    makeFile("OLD.EXE", "old");
    makeFile("NEW.EXE", "new");
    expectError(rename("NEW.EXE", "OLD.EXE"), DOS_ERROR_ACCESS_DENIED, "over a file");
    // The names differ only in case and so mean the same file, which counts as a target that
    // exists already.
    expectError(rename("NEW.EXE", "new.exe"), DOS_ERROR_ACCESS_DENIED, "onto itself");
    expectError(rename("NONE.EXE", "X.EXE"), DOS_ERROR_FILE_NOT_FOUND, "missing");
    expectError(remove("NONE.EXE"), DOS_ERROR_FILE_NOT_FOUND, "delete missing");
    EXPECT_EQ(readHostFile(file("OLD.EXE")), "old");
    EXPECT_FALSE(remove("old.exe").x.cflag);
    // Works now because the delete just before has freed the name. Replacing a file takes these
    // two calls in this order.
    EXPECT_FALSE(rename("NEW.EXE", "OLD.EXE").x.cflag);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"OLD.EXE"});
    EXPECT_EQ(readHostFile(file("OLD.EXE")), "new");
}

// The host's disk gets what a program did in the order it did it: a
// changed file's data at its close (with the directory when the file is
// new), the directory after a delete or rename; nothing for a file only
// read, or for a call that failed.
TEST_F(DosFilesTest, ChangedFilesAndTheDirectoryAreSyncedInTheOrderOfTheCalls) {
    makeFile("OLD.EXE", "old");
    // The trace already holds the lines of makeFile. Their count marks where the part to be
    // checked begins.
    const size_t before = traceLines("file").size();
    ASSERT_FALSE(open("OLD.EXE").x.cflag);
    close(5);
    ASSERT_FALSE(open("OLD.EXE", OPEN_READ_WRITE).x.cflag);
    write(5, "x");
    close(5);
    ASSERT_FALSE(create("NEW.$$$").x.cflag);
    write(5, "new");
    close(5);
    expectError(remove("NONE.EXE"), DOS_ERROR_FILE_NOT_FOUND, "delete missing");
    EXPECT_FALSE(remove("OLD.EXE").x.cflag);
    EXPECT_FALSE(rename("NEW.$$$", "OLD.EXE").x.cflag);
    ASSERT_FALSE(create("OLD.EXE").x.cflag);  // emptied: the entry was there
    close(5);
    ASSERT_FALSE(open("OLD.EXE", OPEN_WRITE).x.cflag);
    write(5, "left open");
    // The last file is left open, so the final sync and close in the expected list come from the
    // exit.
    EXPECT_EQ(exitStatusOf([&] { call(DOS_EXIT, 0); }), 0);

    std::vector<std::string> calls;
    std::vector<std::string> lines = traceLines("file");
    // Keeps sync, close, delete and rename lines and drops opens, creates and writes. The prefix
    // "file sync" matches both the data and the directory lines.
    for (const std::string& l : std::vector<std::string>(lines.begin() + long(before), lines.end()))
        if (l.rfind("file sync", 0) == 0 || l.rfind("file close", 0) == 0 || l.rfind("file delete", 0) == 0 ||
            l.rfind("file rename", 0) == 0)
            calls.push_back(l);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "file close handle=5",
                         "file sync handle=5", "file close handle=5",
                         "file sync handle=5", "file sync directory", "file close handle=5",
                         "file delete name=NONE.EXE error=2",
                         "file delete name=OLD.EXE", "file sync directory",
                         "file rename name=NEW.$$$ new=OLD.EXE", "file sync directory",
                         "file sync handle=5", "file close handle=5",
                         "file sync handle=5", "file close handle=5",
                     }));
    EXPECT_EQ(readHostFile(file("OLD.EXE")), "left open");
}

TEST_F(DosFilesTest, AttributesAndReadOnlyFiles) {
    makeFile("A.TXT", "a");
    Regs a = call(DOS_FILE_ATTRIBUTES, FILE_ATTRIBUTES_GET, 0, 0, nameAt("A.TXT"));
    EXPECT_FALSE(a.x.cflag);
    EXPECT_EQ(a.x.cx, FILE_ARCHIVE);
    ASSERT_EQ(mkdir(file("D").c_str(), 0755), 0);
    EXPECT_EQ(call(DOS_FILE_ATTRIBUTES, FILE_ATTRIBUTES_GET, 0, 0, nameAt("D")).x.cx, FILE_DIRECTORY);
    expectError(call(DOS_FILE_ATTRIBUTES, FILE_ATTRIBUTES_GET, 0, 0, nameAt("NONE")), DOS_ERROR_FILE_NOT_FOUND,
                "missing");

    // Read-only by the host's mode or by the create attribute.
    ASSERT_EQ(chmod(file("A.TXT").c_str(), 0444), 0);
    Regs c = create("R.TXT", FILE_READ_ONLY);
    ASSERT_FALSE(c.x.cflag);
    // The read-only attribute applies to later opens, not to the handle that the create returned.
    EXPECT_EQ(write(c.x.ax, "r").x.ax, 1);  // its own handle still writes
    close(c.x.ax);
    for (const char* name : {"A.TXT", "R.TXT"}) {
        EXPECT_EQ(call(DOS_FILE_ATTRIBUTES, FILE_ATTRIBUTES_GET, 0, 0, nameAt(name)).x.cx & FILE_READ_ONLY,
                  FILE_READ_ONLY)
            << name;
        expectError(open(name, OPEN_WRITE), DOS_ERROR_ACCESS_DENIED, name);
        // A create would empty the file, so it has to be refused as well; R.TXT still holding "r"
        // at the end confirms that it was.
        expectError(create(name), DOS_ERROR_ACCESS_DENIED, name);
        expectError(remove(name), DOS_ERROR_ACCESS_DENIED, name);
        EXPECT_FALSE(open(name, OPEN_READ).x.cflag) << name;
    }
    EXPECT_EQ(readHostFile(file("R.TXT")), "r");
    expectError(create("V", FILE_VOLUME_LABEL), DOS_ERROR_ACCESS_DENIED, "volume label");
}

TEST_F(DosFilesTest, FaultsOnPurposeLeaveTheOldFileAsItWas) {
    // The old file has to be made before the faults are set, since one of them makes a create
    // under this name fail.
    makeFile("KUKAKU.EXE", "old contents");
    // The fault is given in lower case and hits a create in upper case, so fault names fold case
    // as file names do.
    m->addFileFault({"kukaku.exe", machine::FileFault::CREATE});
    m->addFileFault({"KUKAKU.NEW", machine::FileFault::WRITE, 10});
    m->addFileFault({"CLOSE.ME", machine::FileFault::CLOSE});
    m->addFileFault({"KUKAKU.EXE", machine::FileFault::DELETE});
    m->addFileFault({"KUKAKU.TMP", machine::FileFault::RENAME});

    expectError(create("KUKAKU.EXE"), DOS_ERROR_ACCESS_DENIED, "create");
    EXPECT_EQ(readHostFile(file("KUKAKU.EXE")), "old contents");  // not emptied

    Regs n = create("KUKAKU.NEW");
    EXPECT_EQ(write(n.x.ax, "123456").x.ax, 6);
    // The fault lets 10 bytes through in total. The first write used 6, so 4 of these 6 fit, and
    // the next write gets 0. None of them sets carry, so a program must compare AX with the count
    // it asked for.
    Regs w = write(n.x.ax, "789abc");
    EXPECT_FALSE(w.x.cflag);
    EXPECT_EQ(w.x.ax, 4);  // short, as on a full disk
    EXPECT_EQ(write(n.x.ax, "d").x.ax, 0);
    close(n.x.ax);
    EXPECT_EQ(readHostFile(file("KUKAKU.NEW")), "123456789a");
    EXPECT_NE(traceLines("file write handle=5 bytes=4 short").size(), 0u);

    Regs c = create("CLOSE.ME");
    // The close reports an error but still gives up the handle, so a program must not close it a
    // second time.
    expectError(close(c.x.ax), DOS_ERROR_ACCESS_DENIED, "close");
    expectError(read(c.x.ax, 1), DOS_ERROR_INVALID_HANDLE, "the handle is gone all the same");

    expectError(remove("KUKAKU.EXE"), DOS_ERROR_ACCESS_DENIED, "delete");
    makeFile("KUKAKU.TMP", "tmp");
    expectError(rename("KUKAKU.TMP", "OTHER.EXE"), DOS_ERROR_ACCESS_DENIED, "rename from");
    // A rename fault matches either name: above it was set on the old name, here it is on the new
    // one.
    m->addFileFault({"LAST.EXE", machine::FileFault::RENAME});
    expectError(rename("KUKAKU.NEW", "LAST.EXE"), DOS_ERROR_ACCESS_DENIED, "rename to");
    // OTHER.EXE and LAST.EXE are missing from the list, so neither failed rename took effect.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"CLOSE.ME", "KUKAKU.EXE", "KUKAKU.NEW", "KUKAKU.TMP"}));
    EXPECT_EQ(readHostFile(file("KUKAKU.EXE")), "old contents");
}

TEST_F(DosFilesTest, ADirectoryThatIsNotThereIsPathNotFound) {
    // Booting in a missing directory succeeds; the error comes with the first file call. It is
    // path not found, where a missing file in a good directory gives file not found.
    bootIn(dir + "/missing");
    expectError(open("A"), DOS_ERROR_PATH_NOT_FOUND, "open");
    expectError(create("A"), DOS_ERROR_PATH_NOT_FOUND, "create");
}

TEST_F(DosFilesTest, CurrentDriveAndDirectoryAreTheRootOfA) {
    Regs d = call(DOS_CURRENT_DRIVE);
    EXPECT_EQ(d.h.al, 0);
    // Filled with a byte that is not zero, so the check below can tell an empty path written by
    // the call from a buffer left untouched.
    names[0] = 'x';
    Regs r{};
    r.h.ah = DOS_CURRENT_DIRECTORY;
    r.x.ds = dataSegment();
    r.x.si = nearOffset(names, 1);
    interrupt(INT_DOS, r);
    EXPECT_FALSE(r.x.cflag);
    EXPECT_EQ(names[0], 0);
    // The call may have changed AX, so AH is loaded again. DL was 0 the first time, which means
    // the current drive.
    r.h.ah = DOS_CURRENT_DIRECTORY;
    r.h.dl = 3;  // C:
    interrupt(INT_DOS, r);
    EXPECT_TRUE(r.x.cflag);
}

TEST_F(DosFilesTest, TheSetupToolsFileBufferFitsTheArena) {
    Regs a{};
    a.h.ah = DOS_ALLOCATE;
    // In paragraphs of 16 bytes this is 196624 bytes, enough to find a 64 KiB boundary inside the
    // block and still have 128 KiB after it.
    a.x.bx = 12289;
    interrupt(INT_DOS, a);
    ASSERT_FALSE(a.x.cflag);
    uint16_t block = a.x.ax;
    // Rounds up to the next multiple of 0x1000 paragraphs, which is 64 KiB; a block already on a
    // boundary stays there. Block 0x2345 gives 0x3000.
    uint16_t boundary = uint16_t((block + 0x0FFF) & 0xF000);
    Regs s{};
    s.h.ah = DOS_RESIZE;
    s.x.es = block;
    // Keeps what lies before the boundary plus 0x2000 paragraphs after it. For block 0x2345 that
    // is 0x2CBB, or 11451. At worst 4095 paragraphs are skipped and 12287 are needed, so the block
    // never has to grow past its 12289.
    s.x.bx = uint16_t(boundary + 0x2000 - block);
    interrupt(INT_DOS, s);
    EXPECT_FALSE(s.x.cflag);
    // The file buffer takes whole reads of 65535 bytes at its boundary.
    std::string donor(65535, '\x5A');
    writeHostFile(file("DISKINIT.EXE"), donor);
    Regs o = open("DISKINIT.EXE");
    Regs r{};
    r.h.ah = DOS_READ_HANDLE;
    r.x.bx = o.x.ax;
    // The largest count CX can hold. DX is 0, so the bytes go to offsets 0 to 0xFFFE of the
    // segment without wrapping, and the last one is checked below.
    r.x.cx = 65535;
    r.x.ds = boundary;
    interrupt(INT_DOS, r);
    EXPECT_EQ(r.x.ax, 65535);
    EXPECT_EQ(m->memory().byte(machine::linear(boundary, 0xFFFE)), 0x5A);
    Regs f{};
    f.h.ah = DOS_FREE;
    // The free needs the segment that the allocation returned, not the boundary inside it.
    f.x.es = block;
    interrupt(INT_DOS, f);
    EXPECT_FALSE(f.x.cflag);
}

TEST(DosFilesOptions, DirectoryAndFileFaultsFromTheCommandLine) {
    machine::HostOptions o;
    std::string error;
    // A fault is written as name, operation and, for a write, the number of bytes that still get
    // through.
    ASSERT_TRUE(machine::parseHostOptions({"--dir", "/tmp/x", "--fail-file", "kukaku.exe:rename",
                                           "--fail-file", "KUKAKU.NEW:write:4096", "--fail-file", "A.B:time"},
                                          o, error))
        << error;
    EXPECT_EQ(o.config.dosDirectory, "/tmp/x");
    ASSERT_EQ(o.fileFaults.size(), 3u);
    // The parser keeps the name as typed and leaves case folding for later.
    EXPECT_EQ(o.fileFaults[0].name, "kukaku.exe");
    EXPECT_EQ(o.fileFaults[0].operation, machine::FileFault::RENAME);
    EXPECT_EQ(o.fileFaults[1].operation, machine::FileFault::WRITE);
    EXPECT_EQ(o.fileFaults[1].afterBytes, 4096u);
    EXPECT_EQ(o.fileFaults[2].operation, machine::FileFault::TIME);

    // In turn: no operation, an unknown one, a byte count on a read, an empty name, a byte count
    // on a close, a negative count, a count with trailing letters, and a field too many.
    for (const char* bad : {"KUKAKU.EXE", "KUKAKU.EXE:seek", "KUKAKU.EXE:read:5", ":write", "KUKAKU.EXE:close:5",
                            "KUKAKU.EXE:write:-1", "KUKAKU.EXE:write:1x", "A:write:1:2"}) {
        machine::HostOptions b;
        EXPECT_FALSE(machine::parseHostOptions({"--fail-file", bad}, b, error)) << bad;
        // The message has to name the option, so the user can see which argument was wrong.
        EXPECT_NE(error.find("--fail-file"), std::string::npos) << bad;
    }
    machine::HostOptions b;
    // An empty directory name is refused while the options are parsed, before a machine is
    // started.
    EXPECT_FALSE(machine::parseHostOptions({"--dir", ""}, b, error));
}
