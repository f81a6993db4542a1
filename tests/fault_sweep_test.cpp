// Fault sweeps over whole headless sessions: each session runs once as it
// should, and then once for every disk transfer (and sense) of that run
// with exactly that one failing.  Every faulted run must end normally, show
// the disk error line for the failure, claim no success for a part whose
// writes did not all go through, write no sector the session does not
// write when nothing fails, and leave every other byte of the image as it
// was.  SONAE gets the same for each of its file calls that can fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "bootarea/boot_code_area.h"
#include "disk_images.h"
#include "host/options/host_options.h"
#include "key_paths.h"
#include "run_kukaku.h"

namespace {
using Bytes = std::vector<uint8_t>;

const std::string DISK_ERROR = u8"DISK I/O ERROR OCCURRED.";
const std::string WRITTEN = u8"ディスクドライブに変更を書き込みました.";
const std::string FORMATTED = u8"FAT16で領域をフォーマットしました.";
const std::string ONLY_ALLOCATED = u8"ここでは領域確保されただけであり, 未フォーマット状態です.";
const std::string MBR_DONE = u8"MBRを更新しました.";
const std::string MENU_DONE = u8"固定ディスク起動メニュー（ﾌﾞｰﾄｾﾚｸﾀ）を書き込みました.";
const uint32_t SECTOR = 512;  // every image here has 512-byte sectors
const uint32_t ALL = 0xFFFFFFFFu;

// One BIOS call of a run, from its trace line, with the keys the program
// had taken before it.
struct Transfer {
    enum Kind { READ, WRITE, SENSE } kind;
    uint32_t sector = 0, bytes = 0;
    bool ok = true;
    size_t keysBefore = 0;
    uint32_t end() const { return sector + (bytes + SECTOR - 1) / SECTOR; }
    bool touches(uint32_t s) const { return kind != SENSE && sector <= s && s < end(); }
    std::string describe() const {
        const char* k[] = {"read", "write", "sense"};
        return std::string(k[kind]) + " " + std::to_string(sector) + "/" + std::to_string(bytes);
    }
};

std::vector<Transfer> transfers(const KukakuRun& run) {
    std::vector<Transfer> out;
    size_t keys = 0;
    for (const std::string& l : run.trace) {
        if (l.rfind("key ", 0) == 0) {
            ++keys;
            continue;
        }
        Transfer t;
        char kind[8] = {};
        unsigned sector, bytes, status;
        if (std::sscanf(l.c_str(), "disk %7s daua=80 sector=%u bytes=%u status=%x", kind, &sector, &bytes,
                        &status) == 4) {
            t.kind = std::strcmp(kind, "write") == 0 ? Transfer::WRITE : Transfer::READ;
            t.sector = sector;
            t.bytes = bytes;
        } else if (std::sscanf(l.c_str(), "disk sense daua=80 status=%x", &status) == 1) {
            t.kind = Transfer::SENSE;
        } else {
            continue;
        }
        t.ok = status == 0;
        t.keysBefore = keys;
        out.push_back(t);
    }
    return out;
}

// A line of the program's that says a part of the session succeeded, and
// the sectors that part writes.  With `whole`, the line may show only when
// every write the fault-free run made there went through again; without,
// only when none of them failed (a part whose writes depend on what was
// read, such as the table write after a failed format).
struct Claim {
    std::string text;
    uint32_t first, end;
    bool whole;
};

struct Session {
    const char* name;
    std::string geometry;  // C/H/S/512
    DiskStart start;
    std::string keys;      // one key per word: the run is cut after any of them
    std::vector<Claim> claims;
};

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string joined(const std::vector<std::string>& w, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && i < w.size(); ++i) s += w[i] + " ";
    return s;
}

bool shows(const KukakuRun& run, const std::string& text) { return run.findRow(text) >= 0; }

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);  // as the error line spells it
    return b;
}

void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                  long(b.size()));
}

// The fault that fails transfer i of the list and no other call.
std::string faultFor(const std::vector<Transfer>& list, size_t i) {
    const Transfer& t = list[i];
    size_t n = 0;
    for (size_t j = 0; j <= i; ++j) {
        const Transfer& u = list[j];
        if (u.kind == t.kind && (t.kind == Transfer::SENSE || u.touches(t.sector))) ++n;
    }
    if (t.kind == Transfer::SENSE) return "80:sense:#" + std::to_string(n);
    return "80:" + std::to_string(t.sector) + (t.kind == Transfer::WRITE ? ":write" : ":read") + ":#" +
           std::to_string(n);
}

void sweep(const Session& s) {
    SCOPED_TRACE(s.name);
    Scratch scratch;
    std::string image = scratch.file("d.img");
    unsigned c, h, spt, len;
    ASSERT_EQ(std::sscanf(s.geometry.c_str(), "%u/%u/%u/%u", &c, &h, &spt, &len), 4);
    ASSERT_EQ(len, SECTOR);
    writeImage(image, machine::ImageFormat::Raw, chs(c, h, spt, len), s.start);
    const Bytes original = readFileBytes(image);
    std::vector<std::string> keys = words(s.keys);
    auto run = [&](size_t keyCount, const std::string& fault) {
        writeBytes(image, original);
        std::vector<std::string> args = {"--disk", "80=" + image, "--geometry", "80=" + s.geometry};
        if (!fault.empty()) args.insert(args.end(), {"--fail", fault});
        return runKukaku(args, joined(keys, keyCount));
    };

    KukakuRun clean = run(keys.size(), "");
    ASSERT_EQ(clean.status, 0) << clean.screenText() << clean.hostStderr;
    for (const Claim& claim : s.claims) ASSERT_TRUE(shows(clean, claim.text)) << claim.text << "\n" << clean.screenText();
    ASSERT_FALSE(shows(clean, DISK_ERROR)) << clean.screenText();
    const std::vector<Transfer> calls = transfers(clean);
    std::vector<bool> written(original.size() / SECTOR);
    for (const Transfer& t : calls) {
        ASSERT_TRUE(t.ok) << t.describe();
        if (t.kind == Transfer::WRITE)
            for (uint32_t x = t.sector; x < t.end(); ++x) written[x] = true;
    }

    for (size_t i = 0; i < calls.size(); ++i) {
        const Transfer& target = calls[i];
        std::string fault = faultFor(calls, i);
        SCOPED_TRACE("--fail " + fault + " (" + target.describe() + ")");
        KukakuRun r = run(keys.size(), fault);
        // A drive whose sense or start fails at the scan is left out: no
        // drive at all (250), or none after the rescan of an initialisation.
        bool scan = target.kind == Transfer::SENSE || (target.sector == 0 && target.bytes == 9216);
        int lost = target.keysBefore == 0 ? 250 : 255;
        EXPECT_TRUE(r.status == 0 || (scan && r.status == lost)) << r.status << "\n" << r.screenText() << r.hostStderr;

        std::vector<Transfer> got = transfers(r);
        size_t failed = 0;
        for (const Transfer& t : got) failed += !t.ok;
        EXPECT_EQ(failed, 1u);
        std::vector<uint32_t> outside, changed;  // sectors
        for (const Transfer& t : got) {
            if (t.kind != Transfer::WRITE) continue;
            for (uint32_t x = t.sector; x < t.end(); ++x)
                if (x >= written.size() || !written[x]) outside.push_back(x);
        }
        Bytes now = readFileBytes(image);
        ASSERT_EQ(now.size(), original.size());
        for (uint32_t x = 0; x < written.size(); ++x)
            if (!written[x] && std::memcmp(&now[x * SECTOR], &original[x * SECTOR], SECTOR) != 0) changed.push_back(x);
        EXPECT_TRUE(outside.empty()) << outside.size() << " sectors written from " << outside[0];
        EXPECT_TRUE(changed.empty()) << changed.size() << " sectors changed from " << changed[0];

        for (const Claim& claim : s.claims) {
            if (!shows(r, claim.text)) continue;
            bool broken = false;
            for (const Transfer& t : got)
                broken |= t.kind == Transfer::WRITE && !t.ok && t.sector >= claim.first && t.sector < claim.end;
            if (claim.whole)
                for (const Transfer& t : calls) {
                    if (t.kind != Transfer::WRITE || t.sector < claim.first || t.sector >= claim.end) continue;
                    bool again = false;
                    for (const Transfer& u : got)
                        again |= u.kind == t.kind && u.ok && u.sector == t.sector && u.bytes == t.bytes;
                    broken |= !again;
                }
            EXPECT_FALSE(broken) << "claims \"" << claim.text << "\"\n" << r.screenText();
        }

        // The disk error line, seen where the program next waits for a key
        // (later output may scroll it away); a failed sense has none.
        if (target.kind == Transfer::SENSE) continue;
        KukakuRun cut = run(target.keysBefore, fault);
        EXPECT_TRUE(shows(cut, DISK_ERROR + " DAUA=80, SECTOR=" + hex(target.sector) + u8"～"))
            << cut.screenText();
    }
}

using key_path::ALLOCATE;
using key_path::FORM_PC98;
using key_path::FORM_PCAT;
using key_path::FORM_UNUSED;
using key_path::FIRST_DRIVE;
using key_path::INITIALISE;
using key_path::RELEASE;
using key_path::WRITE_IPL;
// Release the partition that starts first.
const std::string RELEASE_FIRST = RELEASE + "ENTER y ";
// Whatever path a failure took, these end the program.
const std::string END = "ESC ESC ESC ESC";

DiskStart pc98Partitions() {
    DiskStart d = pc98ThreePartitionStart();
    d.resize(9216, 0x5A);  // an old boot menu and the signature sector
    for (size_t i = 8192; i < 9216; ++i) d[i] = uint8_t(i);
    return d;
}

DiskStart pcatPartitions() {
    DiskStart d = pcatThreePartitionStart();
    d.resize(4096, 0x6B);  // the sectors after the MBR
    return d;
}
}  // namespace

TEST(FaultSweep, CreateAndFormatOnBothForms) {
    // Each disk holds a partition before the free space: a run that lost
    // the table must not put the new one over it.
    DiskStart pc98 = pc98Empty();
    putPc98Entry(pc98, 512, 0, 0xA0, 0xA1, 1, 20, "MS-DOS 6.20");
    DiskStart pcat = mbrEmpty();
    putMbrEntry(pcat, 0, 0x80, 0x06, 2048, 4096);
    // 11 MiB: formatted as FAT16 after the size and (PC-98) the name.
    sweep({"PC-98", "300/8/17/512", pc98, ALLOCATE + "1 1 ENTER ENTER y " + END,
           {{FORMATTED, 136, ALL, true}, {WRITTEN, 0, 2, false}}});
    sweep({"PC/AT", "40/16/63/512", pcat, ALLOCATE + "1 1 ENTER y " + END,
           {{FORMATTED, 2048, ALL, true}, {WRITTEN, 0, 2, false}}});
    // 2 MiB is only allocated: the first 4096 bytes of cylinder 21 are
    // cleared, and only then is it said to be allocated.
    sweep({"PC-98 raw", "300/8/17/512", pc98, ALLOCATE + "2 ENTER ENTER y " + END,
           {{ONLY_ALLOCATED, 2856, 2864, true}, {u8"FAT12(RAW)で確保しました.", 2856, 2864, true},
            {WRITTEN, 0, 2, false}}});
}

TEST(FaultSweep, ReleaseOnBothForms) {
    sweep({"PC-98", "40/8/17/512", pc98Partitions(), RELEASE_FIRST + END, {{WRITTEN, 0, 2, false}}});
    sweep({"PC/AT", "20/16/63/512", pcatPartitions(), RELEASE_FIRST + END, {{WRITTEN, 0, 2, false}}});
}

TEST(FaultSweep, IplWritingOnBothForms) {
    sweep({"PC-98", "40/8/17/512", pc98Partitions(), WRITE_IPL + END,
           {{MBR_DONE, 0, 1, true}, {MENU_DONE, 2, 16, true}, {WRITTEN, 1, 2, false}}});
    sweep({"PC/AT", "20/16/63/512", pcatPartitions(), WRITE_IPL + END, {{WRITTEN, 0, 2, true}}});
}

TEST(FaultSweep, EachInitialisationForm) {
    // ESC at the pause after the rescan keeps the messages on the screen.
    sweep({"PC-98 form", "40/8/17/512", pc98Partitions(), INITIALISE + FORM_PC98 + "y " + END,
           {{MBR_DONE, 0, 1, true}, {MENU_DONE, 2, 16, true}, {WRITTEN, 1, 2, false}}});
    sweep({"PC/AT form", "40/8/17/512", pc98Partitions(), INITIALISE + FORM_PCAT + "y " + END,
           {{WRITTEN, 0, 2, true}}});
    sweep({"unused form", "20/16/63/512", pcatPartitions(), INITIALISE + FORM_UNUSED + "y " + END,
           {{WRITTEN, 0, 18, true}}});
}

TEST(FaultSweep, OrdinalFaultFailsOnlyTheNthMatchingCall) {
    struct Good {
        const char* text;
        machine::DiskFault::Kind kind;
        uint32_t ordinal;
    } good[] = {{"80:5:write:#2", machine::DiskFault::WRITE, 2},
                {"80:5:#7:70", machine::DiskFault::READ_OR_WRITE, 7},
                {"80:sense:#1", machine::DiskFault::SENSE, 1},
                {"80:5", machine::DiskFault::READ_OR_WRITE, 0}};
    for (const Good& g : good) {
        machine::HostOptions o;
        std::string error;
        ASSERT_TRUE(machine::parseHostOptions({"--disk", "80=a.img", "--fail", g.text}, o, error)) << g.text << ": " << error;
        ASSERT_EQ(o.faults.size(), 1u);
        EXPECT_EQ(o.faults[0].kind, g.kind) << g.text;
        EXPECT_EQ(o.faults[0].ordinal, g.ordinal) << g.text;
    }
    for (const char* bad : {"80:5:#0", "80:5:#", "80:5:#x", "80:5:#1:#2", "80:5:#-1", "80:5:B0:write:#1:x"}) {
        machine::HostOptions o;
        std::string error;
        EXPECT_FALSE(machine::parseHostOptions({"--disk", "80=a.img", "--fail", bad}, o, error)) << bad;
        EXPECT_NE(error.find("--fail takes"), std::string::npos) << error;
    }

    // Sector 0 is read by the scan (9216 bytes) and then by the selection
    // (512): only the second of them fails.
    Scratch scratch;
    std::string image = scratch.file("d.img");
    writeImage(image, machine::ImageFormat::Raw, chs(40, 8, 17, 512), pc98Empty());
    std::vector<std::string> base = {"--disk", "80=" + image, "--geometry", "80=40/8/17/512"};
    auto failedCalls = [&](const std::string& fault) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--fail", fault});
        KukakuRun r = runKukaku(args, FIRST_DRIVE + "ESC ESC");
        EXPECT_NE(r.status, 125) << fault << "\n" << r.screenText();
        std::vector<std::string> out;
        for (const Transfer& t : transfers(r))
            if (!t.ok) out.push_back(t.describe());
        return out;
    };
    EXPECT_EQ(failedCalls("80:0:read:#2"), std::vector<std::string>{"read 0/512"});
    EXPECT_EQ(failedCalls("80:0:read:#3"), std::vector<std::string>{});
    EXPECT_EQ(failedCalls("80:0:read:#1"), std::vector<std::string>{"read 0/9216"});
}

namespace {
// SONAE's file calls in a run, as (operation, file) in the spelling of
// --fail-file, each once.
std::vector<std::pair<std::string, std::string>> fileCalls(const KukakuRun& run) {
    std::map<int, std::string> handles;
    std::vector<std::pair<std::string, std::string>> out;
    auto add = [&](const std::string& op, const std::string& name) {
        std::pair<std::string, std::string> call(op, name);
        if (!name.empty() && std::find(out.begin(), out.end(), call) == out.end()) out.push_back(call);
    };
    for (const std::string& l : run.trace) {
        char name[64] = {}, verb[16] = {};
        int handle = -1;
        if (std::sscanf(l.c_str(), "file open name=%63s mode=%*u handle=%d", name, &handle) == 2 ||
            std::sscanf(l.c_str(), "file create name=%63s attribute=%*x handle=%d", name, &handle) == 2) {
            handles[handle] = name;
            add(l.compare(5, 4, "open") == 0 ? "open" : "create", name);
        } else if (std::sscanf(l.c_str(), "file %15s handle=%d", verb, &handle) == 2) {
            std::string v = verb;
            if (v == "read" || v == "write" || v == "close") add(v, handles[handle]);
        } else if (std::sscanf(l.c_str(), "file time set handle=%d", &handle) == 1) {
            add("time", handles[handle]);
        } else if (std::sscanf(l.c_str(), "file delete name=%63s", name) == 1) {
            add("delete", name);
        } else if (std::sscanf(l.c_str(), "file rename name=%63s", name) == 1) {
            add("rename", name);
        }
    }
    return out;
}
}  // namespace

TEST(FaultSweep, SonaeWithEachFileCallFailing) {
    const std::string DONE = u8"固定ディスク起動メニューの吸い出しと初期設定が完了しました.";
    const std::string KEPT_AS = u8"新しいKUKAKU.EXEは KUKAKU.$$$ の名前で残っています.";
    const std::string TIME_LOST = u8"KUKAKU.EXEの日付と時刻は元に戻せませんでした.";
    // A DISKINIT.EXE with the IPL at 1000 and the boot menu 2048 bytes after.
    Bytes donor(20000);
    const Bytes iplHead = {0xEB, 0x0A, 0x90, 0x90, 'I', 'P', 'L', '1'};
    const Bytes menuHead = {0xE9, 0xD1, 0x02, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::copy(iplHead.begin(), iplHead.end(), donor.begin() + 1000);
    donor[1000 + IPL_IMAGE_BYTES - 2] = 0x55;
    donor[1000 + IPL_IMAGE_BYTES - 1] = 0xAA;
    std::copy(menuHead.begin(), menuHead.end(), donor.begin() + 3048);
    std::memcpy(&donor[3048 + BOOT_MENU_VERSION_OFFSET], "2.70", 4);
    const Bytes exe = readFileBytes(KUKAKU_EXE_IMAGE);

    Scratch scratch;
    auto path = [&](const char* name) { return scratch.file(name); };
    auto exists = [&](const char* name) {
        struct stat st;
        return ::stat(path(name).c_str(), &st) == 0;
    };
    auto mtime = [&](const char* name) {
        struct stat st {};
        return ::stat(path(name).c_str(), &st) == 0 ? st.st_mtime : 0;
    };
    auto run = [&](const std::string& fault) {
        std::remove(path("KUKAKU.$$$").c_str());
        writeBytes(path("KUKAKU.EXE"), exe);
        writeBytes(path("DISKINIT.EXE"), donor);
        struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, path("KUKAKU.EXE").c_str(), old, 0);
        std::vector<std::string> args;
        if (!fault.empty()) args = {"--fail-file", fault};
        return runProgram(SONAE_BINARY, scratch.dir, args, "y y c ESC ESC");
    };

    KukakuRun clean = run("");
    ASSERT_EQ(clean.status, 0) << clean.screenText() << clean.hostStderr;
    ASSERT_TRUE(shows(clean, DONE)) << clean.screenText();
    const Bytes setUp = readFileBytes(path("KUKAKU.EXE"));
    ASSERT_NE(setUp, exe);
    const time_t oldTime = mtime("KUKAKU.EXE");
    auto calls = fileCalls(clean);
    ASSERT_GE(calls.size(), 8u);
    for (const auto& call : calls) {
        std::string fault = call.second + ":" + call.first;
        SCOPED_TRACE("--fail-file " + fault);
        KukakuRun r = run(fault);
        EXPECT_NE(r.status, 125) << r.screenText();
        EXPECT_EQ(readFileBytes(path("DISKINIT.EXE")), donor);
        if (shows(r, DONE)) {
            // A success is the whole success: the new contents, the old time.
            EXPECT_EQ(r.status, 0) << r.screenText();
            EXPECT_EQ(readFileBytes(path("KUKAKU.EXE")), setUp);
            EXPECT_TRUE(shows(r, TIME_LOST) || mtime("KUKAKU.EXE") == oldTime) << r.screenText();
            EXPECT_FALSE(exists("KUKAKU.$$$"));
        } else if (shows(r, KEPT_AS)) {
            EXPECT_FALSE(exists("KUKAKU.EXE"));
            EXPECT_EQ(readFileBytes(path("KUKAKU.$$$")), setUp);
        } else {
            EXPECT_NE(r.status, 0) << r.screenText();
            EXPECT_EQ(readFileBytes(path("KUKAKU.EXE")), exe) << r.screenText();
            EXPECT_EQ(mtime("KUKAKU.EXE"), oldTime);
            EXPECT_FALSE(exists("KUKAKU.$$$"));
        }
    }
}
