// kukaku --list [--json] with the real binary: on disks KUKAKU made itself
// in every image format and sector size, the listed offsets are where
// mtools and fsck.fat find the volumes and the listed extents are the
// table's (and sfdisk's on PC/AT); the JSON is read back by a strict
// parser field by field; the drive line for each layout kind; a damaged
// entry; a read-only image left as it was; and the refusals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "disk_images.h"
#include "guide_commands.h"
#include "host_tools.h"
#include "key_paths.h"

namespace {
using machine::ImageFormat;
using Fields = std::map<std::string, std::string>;

// A shell word for the tools' command lines.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A JSON document read by Python's strict parser and flattened into
// "drives.0.partitions.1.start" -> "136", strings kept in their JSON form
// ("\"FAT16\""), each array's length under "path.#".  Empty when the
// document does not parse.
const char FLATTEN[] =
    "import json,sys\n"
    "def walk(p,v):\n"
    "    if isinstance(v,dict):\n"
    "        for k,x in v.items(): walk(p+[k],x)\n"
    "    elif isinstance(v,list):\n"
    "        print('.'.join(p+['#'])+'='+str(len(v)))\n"
    "        for i,x in enumerate(v): walk(p+[str(i)],x)\n"
    "    else: print('.'.join(p)+'='+json.dumps(v,ensure_ascii=False))\n"
    "walk([],json.load(open(sys.argv[1],encoding='utf-8')))\n";

Fields parseJson(const std::string& json) {
    Scratch s;
    std::ofstream(s.file("flatten.py")) << FLATTEN;
    std::ofstream(s.file("doc.json"), std::ios::binary) << json;
    int status;
    std::string flat = tool("python3 " + quote(s.file("flatten.py")) + " " + quote(s.file("doc.json")), status);
    Fields fields;
    if (status != 0) return fields;
    std::istringstream in(flat);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

std::string str(const std::string& s) { return "\"" + s + "\""; }

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

uint64_t number(const Fields& f, const std::string& key) {
    auto it = f.find(key);
    return it == f.end() ? ~uint64_t(0) : std::stoull(it->second);
}

// Terminal cells of a UTF-8 line whose wide characters are all Japanese
// full-width ones (two cells each; U+FF61-FF9F half-width kana take one).
size_t cellsOf(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = len == 3 ? (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F) : 0;
        n += len == 1 || (cp >= 0xFF61 && cp <= 0xFF9F) ? 1 : 2;
        i += len;
    }
    return n;
}

// The cell where the text ends in the line.
size_t endCell(const std::string& line, const std::string& text) {
    size_t at = line.find(text);
    return at == std::string::npos ? 0 : cellsOf(line.substr(0, at + text.size()));
}
}  // namespace

// Disks made by KUKAKU itself (initialised, then two partitions created
// and formatted) in each image format and sector size: what --list says
// is where the table puts each partition, and where mtools and fsck.fat
// find its volume.
TEST(ListRun, OffsetsHoldAgainstTheTableMtoolsAndFsck) {
    ASSERT_NO_FATAL_FAILURE(requireTool("python3"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mcopy"));
    ASSERT_NO_FATAL_FAILURE(requireTool("fsck.fat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    using namespace key_path;
    // Two partitions of these MiB, formatted FAT16 (on 4096-byte sectors
    // only from 16 MiB, where the cluster is no smaller than a sector).
    auto keys = [&](bool pc98, const std::string& first, const std::string& second) {
        const std::string name = pc98 ? " ENTER" : "";
        return INITIALISE + (pc98 ? FORM_PC98 : FORM_PCAT) + "\"y\" SPACE " + ALLOCATE + "\"" + first + "\" ENTER" +
               name + " y " + atBars(ALLOCATE) + "\"" + second + "\" ENTER" + name + " y ESC";
    };
    struct Case {
        const char* file;
        ImageFormat format;
        machine::Geometry g;
        bool pc98;
        uint64_t header;
        const char* first = nullptr;  // the sizes in MiB, when not 11 and 12 (PC-98) or 20 and 12
        const char* second = nullptr;
    } cases[] = {
        {"d.hdi", ImageFormat::Hdi, chs(615, 8, 17, 512), true, 4096},
        {"d.nhd", ImageFormat::Nhd, chs(615, 8, 17, 512), true, 512},
        {"d.thd", ImageFormat::Thd, chs(600, 8, 33, 256), true, 256},
        {"k.img", ImageFormat::Raw, chs(300, 8, 17, 1024), true, 0},
        {"w.hdi", ImageFormat::Hdi, chs(200, 8, 17, 2048), true, 4096},
        {"at.img", ImageFormat::Raw, chs(2000, 8, 8, 512), false, 0},
        {"x.nhd", ImageFormat::Nhd, chs(100, 8, 17, 4096), true, 512, "20", "24"},
        {"at.hdi", ImageFormat::Hdi, chs(300, 8, 32, 1024), false, 4096},
        {"at.nhd", ImageFormat::Nhd, chs(150, 8, 32, 2048), false, 512},
        {"at4k.hdi", ImageFormat::Hdi, chs(80, 8, 32, 4096), false, 4096, "20", "24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Scratch s;
        std::string image = s.file(c.file);
        writeImage(image, c.format, c.g);
        const uint32_t len = c.g.sectorSize;
        std::vector<std::string> disk = {"--disk", "80=" + image};
        if (c.format == ImageFormat::Raw) {
            char g[64];
            std::snprintf(g, sizeof g, "80=%u/%u/%u/%u", c.g.cylinders, c.g.heads, c.g.sectors, len);
            disk.insert(disk.end(), {"--geometry", g});
        }
        KukakuRun made = runKukaku(disk, keys(c.pc98, c.first ? c.first : c.pc98 ? "11" : "20",
                                              c.second ? c.second : "12"));
        ASSERT_EQ(made.status, 0) << made.screenText();

        std::vector<std::string> args = {"--list", "--json"};
        args.insert(args.end(), disk.begin(), disk.end());
        KukakuRun run = runHostTask(args);
        ASSERT_EQ(run.status, 0) << run.hostStderr;
        Fields f = parseJson(run.hostStdout);
        ASSERT_EQ(f["drives.#"], "1") << run.hostStdout;
        EXPECT_EQ(number(f, "drives.0.data_offset"), c.header);
        EXPECT_EQ(number(f, "drives.0.geometry.cylinders"), c.g.cylinders);
        EXPECT_EQ(number(f, "drives.0.geometry.sector_size"), len);
        EXPECT_EQ(number(f, "drives.0.sectors"), c.g.totalSectors());
        EXPECT_EQ(f["drives.0.layout.table"], str(c.pc98 ? "pc98" : "pcat"));
        ASSERT_EQ(f["drives.0.partitions.#"], "2");

        // The extents from the table's own bytes: sector 1 of a PC-98 disk,
        // the MBR's entries on PC/AT.
        std::vector<uint8_t> table = readFileRange(image, c.header + (c.pc98 ? len : 0), 512);
        uint32_t spc = c.g.heads * c.g.sectors;
        std::string sfdisk;
        int status;
        // sfdisk reads a table at the file's start only.
        bool bySfdisk = !c.pc98 && c.header == 0;
        if (bySfdisk) sfdisk = tool("sfdisk --json " + quote(image), status);
        Fields sf = parseJson(sfdisk);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            std::string p = "drives.0.partitions." + std::to_string(k) + ".";
            uint32_t start, count;
            if (c.pc98) {
                start = le16(table, size_t(k) * 32 + 6) * spc;
                count = (le16(table, size_t(k) * 32 + 14) - le16(table, size_t(k) * 32 + 6) + 1u) * spc;
            } else {
                start = le32(table, 0x1BE + size_t(k) * 16 + 8);
                count = le32(table, 0x1BE + size_t(k) * 16 + 12);
                std::string q = "partitiontable.partitions." + std::to_string(k) + ".";
                if (bySfdisk) {
                    EXPECT_EQ(number(sf, q + "start"), start) << sfdisk;
                    EXPECT_EQ(number(sf, q + "size"), count) << sfdisk;
                }
            }
            EXPECT_EQ(number(f, p + "number"), uint64_t(k));
            EXPECT_EQ(number(f, p + "start"), start);
            EXPECT_EQ(number(f, p + "sectors"), count);
            EXPECT_EQ(number(f, p + "end"), uint64_t(start) + count - 1);
            EXPECT_EQ(number(f, p + "size_bytes"), uint64_t(count) * len);
            uint8_t id = c.pc98 ? table[size_t(k) * 32 + 1] : table[0x1BE + size_t(k) * 16 + 4];
            char idText[3];
            std::snprintf(idText, sizeof idText, "%02X", id);
            EXPECT_EQ(f[p + "system_id"], str(idText));
            // PC/AT: 06h "fat16" below cylinder 1023, 0Eh "FAT16" beyond.
            EXPECT_EQ(f[p + "file_system"], str(id == 0x06 ? "fat16" : "FAT16"));
            uint64_t offset = c.header + uint64_t(start) * len;
            EXPECT_EQ(number(f, p + "offset"), offset);
            std::string at = image + "@@" + std::to_string(offset);
            ASSERT_EQ(f[p + "mtools"], str(at));

            // A file copied in at the listed offset comes back out.
            std::string in = s.file("in.txt");
            std::string text = "partition " + std::to_string(k) + " of " + c.file + "\n";
            std::ofstream(in) << text;
            tool("mcopy -i " + quote(at) + " " + quote(in) + " ::IN.TXT", status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(tool("mtype -i " + quote(at) + " ::IN.TXT", status), text);
            // fsck.fat on the volume's bytes (it takes no 256-byte sectors).
            if (len != 256) {
                std::vector<uint8_t> bytes = readFileRange(image, offset, size_t(count) * len);
                std::string part = s.file("part.img");
                std::ofstream(part, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
                std::string report = tool("fsck.fat -n " + quote(part), status, true);
                EXPECT_EQ(status, 0) << report;
            }
        }
    }
}

namespace {
// A FAT boot sector (a BPB as mkfs.fat writes it) in each of the 512-byte
// sectors: partitions with a volume, which --list gives an mtools string.
DiskStart withFatVolumes(DiskStart d, std::initializer_list<uint32_t> sectors) {
    for (uint32_t sector : sectors) {
        size_t at = size_t(sector) * 512;
        putBytes(d, at, {0xEB, 0x3C, 0x90});
        putText(d, at + 3, "mkfs.fat");
        putLe16(d, at + 11, 512);
        putBytes(d, at + 13, {4});
        putLe16(d, at + 14, 1);
        putBytes(d, at + 16, {2});
        putLe16(d, at + 17, 512);
        putBytes(d, at + 21, {0xF8});
        putLe16(d, at + 22, 2);
        putBytes(d, at + 510, {0x55, 0xAA});
    }
    return d;
}

// A PC-98 disk of 40 cylinders of 8 x 17 with a signed signature sector and
// four entries: a Japanese name on cylinders 1-10, active and bootable,
// formatted; a name with a control byte on 11-20, neither, only allocated; one whose end cylinder (25)
// lies below its first (30), kept as damaged; and one on 35-45, past the
// disk's end.
DiskStart listingFixture() {
    DiskStart d = withFatVolumes({}, {136});
    putPc98Ipl(d);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 10, "データ領域");
    putPc98Entry(d, 512, 1, 0x20, 0x21, 11, 20, "A\x01" "B");
    putPc98Entry(d, 512, 2, 0x20, 0x11, 30, 25, "BROKEN");
    putPc98Entry(d, 512, 3, 0x20, 0x21, 35, 45, "PAST");
    putLe32(d, 16 * 512, 0x1234ABCD);
    putBytes(d, 16 * 512 + 510, {0x55, 0xAA});
    return d;
}
}  // namespace

TEST(ListRun, JsonFieldByField) {
    ASSERT_NO_FATAL_FAILURE(requireTool("python3"));
    Scratch s;
    // A file name that needs escaping, with a byte that is not UTF-8.
    std::string image = s.file("fix\"ture\\\xFF.nhd");
    std::string inJson = s.dir + "/fix\\\"ture\\\\" + u8"\uFFFD" + ".nhd";
    writeImage(image, ImageFormat::Nhd, chs(40, 8, 17, 512), listingFixture());
    KukakuRun run = runHostTask({"--list", "--json", "--disk", "A3=" + image});
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    Fields f = parseJson(run.hostStdout);
    ASSERT_FALSE(f.empty()) << run.hostStdout;
    Fields expected = {
        {"schema", str("kukaku-list")},
        {"version", "1"},
        {"drives.#", "1"},
        {"drives.0.daua", str("A3")},
        {"drives.0.device", str(u8"SCSI固定 ID=３")},
        {"drives.0.file", str(inJson)},
        {"drives.0.format", str("nhd")},
        {"drives.0.data_offset", "512"},
        {"drives.0.geometry.cylinders", "40"},
        {"drives.0.geometry.heads", "8"},
        {"drives.0.geometry.sectors", "17"},
        {"drives.0.geometry.sector_size", "512"},
        {"drives.0.sectors", "5440"},
        {"drives.0.size_bytes", "2785280"},
        {"drives.0.layout.kind", str("8000")},
        {"drives.0.layout.name", str("PC98")},
        {"drives.0.layout.table", str("pc98")},
        {"drives.0.layout.entries", "16"},
        {"drives.0.signature", str("1234ABCD")},
        {"drives.0.signature_state", str("signed")},
        {"drives.0.table_read", "true"},
        {"drives.0.partitions.#", "4"},
        // The Japanese name converted; its bytes as on the disk.
        {"drives.0.partitions.0.number", "0"},
        {"drives.0.partitions.0.name", str(u8"データ領域")},
        {"drives.0.partitions.0.name_hex", str("8366815B835E97CC88E6202020202020")},
        {"drives.0.partitions.0.start", "136"},
        {"drives.0.partitions.0.end", "1495"},
        {"drives.0.partitions.0.sectors", "1360"},
        {"drives.0.partitions.0.size_bytes", "696320"},
        {"drives.0.partitions.0.system_id", str("A1")},
        {"drives.0.partitions.0.file_system", str("FAT16")},
        {"drives.0.partitions.0.active", "true"},
        {"drives.0.partitions.0.bootable", "true"},
        {"drives.0.partitions.0.extended", "false"},
        {"drives.0.partitions.0.damaged", "false"},
        {"drives.0.partitions.0.past_end", "false"},
        {"drives.0.partitions.0.offset", std::to_string(512 + 136 * 512)},
        {"drives.0.partitions.0.formatted", "true"},
        {"drives.0.partitions.0.mtools", str(inJson + "@@" + std::to_string(512 + 136 * 512))},
        // A control byte shows as '_' in the name, and stays in the bytes.
        {"drives.0.partitions.1.name", str("A_B")},
        {"drives.0.partitions.1.name_hex", str("41014220202020202020202020202020")},
        {"drives.0.partitions.1.start", "1496"},
        {"drives.0.partitions.1.end", "2855"},
        {"drives.0.partitions.1.system_id", str("21")},
        {"drives.0.partitions.1.active", "false"},
        {"drives.0.partitions.1.bootable", "false"},
        // A FAT ID without a BPB behind it: no volume for mtools.
        {"drives.0.partitions.1.file_system", str("FAT16")},
        {"drives.0.partitions.1.formatted", "false"},
        {"drives.0.partitions.1.mtools", str("")},
        // No sound extent: a start and nothing that comes from the length.
        {"drives.0.partitions.2.name", str("BROKEN")},
        {"drives.0.partitions.2.start", std::to_string(30 * 136)},
        {"drives.0.partitions.2.end", "null"},
        {"drives.0.partitions.2.sectors", "null"},
        {"drives.0.partitions.2.size_bytes", "null"},
        {"drives.0.partitions.2.file_system", str("fat16")},
        {"drives.0.partitions.2.damaged", "true"},
        {"drives.0.partitions.2.offset", std::to_string(512 + 30 * 136 * 512)},
        {"drives.0.partitions.2.past_end", "false"},
        {"drives.0.partitions.2.formatted", "null"},
        {"drives.0.partitions.3.end", std::to_string(46 * 136 - 1)},
        {"drives.0.partitions.3.formatted", "null"},
        {"drives.0.partitions.3.damaged", "false"},
        {"drives.0.partitions.3.past_end", "true"},
    };
    for (const auto& e : expected) EXPECT_EQ(f[e.first], e.second) << e.first << "\n" << run.hostStdout;
}

// The text form: a drive block, and a table whose columns line up, with
// the damaged entry's '-' where the list shows it and a Japanese name
// counted in the cells it takes.
TEST(ListRun, TextColumnsLineUp) {
    Scratch s;
    std::string image = s.file("fixture.hdi");
    writeImage(image, ImageFormat::Hdi, chs(40, 8, 17, 512), listingFixture());
    KukakuRun run = runHostTask({"--list", image});
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    std::vector<std::string> lines = textLines(run.hostStdout);
    std::string all = run.hostStdout;
    EXPECT_NE(all.find(u8"Drive 80 (内蔵固定1台目): " + image + ", hdi image, sector 0 at byte 4096\n"),
              std::string::npos) << all;
    EXPECT_NE(all.find("Geometry: 40/8/17/512"), std::string::npos) << all;
    EXPECT_NE(all.find("Size: 2.7M, 2785280 bytes, 5440 sectors\n"), std::string::npos) << all;
    EXPECT_NE(all.find("Layout: PC98 (kind 8000h), PC-98 partition table of 16 entries\n"), std::string::npos);
    EXPECT_NE(all.find("Disk signature: 0x1234ABCD\n"), std::string::npos) << all;

    size_t header = 0;
    while (header < lines.size() && lines[header].rfind("No ", 0) != 0) ++header;
    ASSERT_LT(header + 4, lines.size()) << all;
    const std::string& h = lines[header];
    // Right-aligned numbers end under their heading; the damaged row too.
    const std::vector<std::string> rows = {lines[header + 1], lines[header + 2], lines[header + 3],
                                           lines[header + 4]};
    const std::string o0 = std::to_string(4096 + 136 * 512), o2 = std::to_string(4096 + 30 * 136 * 512);
    EXPECT_EQ(endCell(rows[0], u8"データ領域"), cellsOf(u8" 0 データ領域"));
    EXPECT_EQ(endCell(rows[0], " 1495 "), endCell(h, " End") + 1) << all;
    EXPECT_EQ(endCell(rows[0], " " + o0 + " "), endCell(h, "Offset") + 1) << all;
    EXPECT_EQ(endCell(rows[2], " " + o2 + " "), endCell(h, "Offset") + 1) << all;
    EXPECT_EQ(cellsOf(rows[0].substr(0, rows[0].find("A,B"))), cellsOf(h.substr(0, h.find("Flags")))) << all;
    EXPECT_EQ(cellsOf(rows[2].substr(0, rows[2].find("damaged"))), cellsOf(h.substr(0, h.find("Flags")))) << all;
    // The damaged row: '-' under End, Sectors and Size.
    std::istringstream words(rows[2]);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    ASSERT_EQ(w.size(), 11u) << rows[2];
    EXPECT_EQ(w[3], std::to_string(30 * 136));
    EXPECT_EQ(w[4], "-");
    EXPECT_EQ(w[5], "-");
    EXPECT_EQ(w[6], "-");
    EXPECT_EQ(w[10], image + "@@" + o2);
    EXPECT_NE(rows[3].find(" past-end "), std::string::npos) << rows[3];
}

// PC-98 entries that share sectors, nested (1 inside 0) or overlapping
// (2 and 3), are marked in both forms; one clear of them all (4) is not.
TEST(ListRun, OverlappingAndNestedPc98EntriesAreMarked) {
    ASSERT_NO_FATAL_FAILURE(requireTool("python3"));
    Scratch s;
    DiskStart d;
    putPc98Ipl(d);
    const struct {
        uint16_t first, last;  // cylinders, inclusive
        bool overlaps;
    } entries[] = {{1, 10, true}, {5, 7, true}, {20, 30, true}, {25, 35, true}, {36, 39, false}};
    for (uint16_t i = 0; i < 5; ++i)
        putPc98Entry(d, 512, i, 0xA0, 0xA1, entries[i].first, entries[i].last, ("E" + std::to_string(i)).c_str());
    std::string image = s.file("nested.img");
    writeImage(image, ImageFormat::Raw, chs(40, 8, 17, 512), d);
    KukakuRun run = runHostTask({"--list", "--json", "--disk", "80=" + image, "--geometry", "80=40/8/17/512"});
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    Fields f = parseJson(run.hostStdout);
    ASSERT_EQ(f["drives.0.partitions.#"], "5") << run.hostStdout;
    KukakuRun listed = runHostTask({"--list", "--disk", "80=" + image, "--geometry", "80=40/8/17/512"});
    ASSERT_EQ(listed.status, 0) << listed.hostStderr;
    for (int i = 0; i < 5; ++i) {
        const std::string at = "drives.0.partitions." + std::to_string(i) + ".";
        EXPECT_EQ(f[at + "overlaps"], entries[i].overlaps ? "true" : "false") << at << run.hostStdout;
        EXPECT_EQ(f[at + "damaged"], "false") << at;
        std::string row;
        for (const std::string& line : textLines(listed.hostStdout))
            if (line.find(" " + std::to_string(i) + " E" + std::to_string(i) + " ") == 0) row = line;
        ASSERT_FALSE(row.empty()) << listed.hostStdout;
        EXPECT_NE(row.find(entries[i].overlaps ? " A,B,overlaps " : " A,B "), std::string::npos) << row;
        EXPECT_EQ(row.find("overlaps") != std::string::npos, entries[i].overlaps) << row;
    }
}

// The drive block for each layout kind: the name the drive list's form
// column gives it, whether it has a table, and its signature.
TEST(ListRun, LayoutKindsAsTheDriveListNamesThem) {
    ASSERT_NO_FATAL_FAILURE(requireTool("python3"));
    DiskStart gpt = mbrEmpty();
    putBytes(gpt, 0x1BE, {0, 0, 2, 0, 0xEE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    putText(gpt, 512, "EFI PART");
    DiskStart floppy;
    putBytes(floppy, 0, {0xEB, 0x3C, 0x90});
    putText(floppy, 0x36, "FAT16   ");
    putBootMark(floppy);
    DiskStart rdsk;
    putText(rdsk, 1024, "RDSK");
    putBytes(rdsk, 4, {1});
    DiskStart signedMbr = pcatThreePartitionStart();
    putLe32(signedMbr, 0x1B8, 0xCAFEF00D);
    DiskStart unsignedMbr = mbrEmpty();
    putLe32(unsignedMbr, 0x1B8, 0xE5E5E5E5);
    struct Case {
        const char* what;
        DiskStart start;
        machine::Geometry g;
        const char* kind;
        std::string name;  // UTF-8
        const char* table;
        const char* signature;
        const char* state;
        const char* partitions;
        std::string layoutLine;
    } cases[] = {
        {"unformatted", DiskStart(), chs(40, 8, 17, 512), "0000", u8"消去", "null", "null", "unformatted", "0",
         u8"Layout: 消去 (kind 0000h), no partition table of either form"},
        {"PC-98", pc98TwoPartitionStart(), chs(40, 8, 17, 512), "8000", "PC98", "\"pc98\"", "null", "none", "2",
         "Layout: PC98 (kind 8000h), PC-98 partition table of 16 entries"},
        {"PC-98, 256-byte sectors", pc98Empty(), chs(40, 8, 33, 256), "8000", "PC98", "\"pc98\"", "null",
         "invalid", "0", "Layout: PC98 (kind 8000h), PC-98 partition table of 8 entries"},
        {"PC/AT with boot code of its own", signedMbr, chs(20, 16, 63, 512), "0101", "IBM", "\"pcat\"",
         "\"CAFEF00D\"", "signed", "3", "Layout: IBM (kind 0101h), PC/AT partition table of 4 entries"},
        {"PC/AT not yet signed", unsignedMbr, chs(20, 16, 63, 512), "0101", "IBM", "\"pcat\"", "\"E5E5E5E5\"",
         "unsigned", "0", "Layout: IBM (kind 0101h), PC/AT partition table of 4 entries"},
        {"GPT", gpt, chs(20, 16, 63, 512), "1000", "GPT", "null", "null", "none", "0",
         "Layout: GPT (kind 1000h), no partition table of either form"},
        {"superfloppy", floppy, chs(100, 8, 17, 512), "0080", "sFD", "null", "\"00903CEB\"", "signed", "0",
         "Layout: sFD (kind 0080h), no partition table of either form"},
        {"a kind without a name", rdsk, chs(40, 8, 17, 512), "0048", "0048", "null", "null", "none", "0",
         "Layout: 0048 (kind 0048h), no partition table of either form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        std::string image = s.file("disk.hdi");
        writeImage(image, ImageFormat::Hdi, c.g, c.start);
        KukakuRun json = runHostTask({"--list", "--json", image});
        ASSERT_EQ(json.status, 0) << json.hostStderr;
        Fields f = parseJson(json.hostStdout);
        EXPECT_EQ(f["drives.0.layout.kind"], str(c.kind));
        EXPECT_EQ(f["drives.0.layout.name"], str(c.name));
        EXPECT_EQ(f["drives.0.layout.table"], c.table);
        EXPECT_EQ(f["drives.0.signature"], c.signature);
        EXPECT_EQ(f["drives.0.signature_state"], str(c.state));
        EXPECT_EQ(f["drives.0.partitions.#"], c.partitions) << json.hostStdout;
        KukakuRun text = runHostTask({"--list", image});
        ASSERT_EQ(text.status, 0);
        EXPECT_NE(text.hostStdout.find(c.layoutLine + "\n"), std::string::npos) << text.hostStdout;
    }
}

// The image is opened shared and read-only: a writable file and one nobody
// may write list alike, and neither their bytes nor their times change; a
// run that holds an image for writing makes the listing refuse it.
TEST(ListRun, ImagesAreLeftAsTheyWere) {
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        Scratch s;
        std::string image = s.file("disk.hdi");
        writeImage(image, ImageFormat::Hdi, chs(40, 8, 17, 512), withFatVolumes(pc98TwoPartitionStart(), {136, 21 * 136}));
        const mode_t mode = writable ? 0644 : 0444;
        ASSERT_EQ(::chmod(image.c_str(), mode), 0);
        struct stat before, after;
        ASSERT_EQ(::stat(image.c_str(), &before), 0);
        std::vector<uint8_t> bytes = readFileBytes(image);
        for (const char* form : {"--json", ""}) {
            std::vector<std::string> args = {"--list", "--disk", "80=" + image};
            if (*form) args.push_back(form);
            KukakuRun run = runHostTask(args);
            EXPECT_EQ(run.status, 0) << run.hostStderr;
            EXPECT_NE(run.hostStdout.find("@@" + std::to_string(4096 + 21 * 136 * 512)), std::string::npos)
                << run.hostStdout;
        }
        ASSERT_EQ(::stat(image.c_str(), &after), 0);
        EXPECT_EQ(readFileBytes(image), bytes);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mode & 07777, mode);
    }

    // The lock a run that writes holds on its image.
    Scratch s;
    std::string image = s.file("busy.hdi");
    writeImage(image, ImageFormat::Hdi, chs(40, 8, 17, 512), pc98TwoPartitionStart());
    int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    KukakuRun busy = runHostTask({"--list", image});
    ::close(fd);
    EXPECT_EQ(busy.status, machine::FRONT_END_FAILURE);
    EXPECT_EQ(busy.hostStderr,
              "kukaku: " + image + ": the image is in use (another run holds it open for writing); not attached\n");
    EXPECT_EQ(busy.hostStdout, "");
    EXPECT_EQ(runHostTask({"--list", image}).status, 0);
}

// Images named after the options are attached as 80, 81, ... in the
// scan's order; a listing that cannot be made is refused as a run would be.
TEST(ListRun, ImagesGivenAsPathsAndRefusals) {
    Scratch s;
    std::string a = s.file("a.hdi"), b = s.file("b.nhd");
    writeImage(a, ImageFormat::Hdi, chs(40, 8, 17, 512), pc98Empty());
    writeImage(b, ImageFormat::Nhd, chs(20, 16, 63, 512), mbrEmpty());
    KukakuRun two = runHostTask({"--list", a, b});
    EXPECT_EQ(two.status, 0) << two.hostStderr;
    EXPECT_NE(two.hostStdout.find("Drive 80 (" + std::string(u8"内蔵固定1台目") + "): " + a), std::string::npos);
    EXPECT_NE(two.hostStdout.find("Drive 81 (" + std::string(u8"内蔵固定2台目") + "): " + b), std::string::npos);

    KukakuRun none = runHostTask({"--list"});
    EXPECT_EQ(none.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(none.hostStderr.find("--list needs an image"), std::string::npos) << none.hostStderr;
    EXPECT_EQ(none.hostStdout, "");

    KukakuRun both = runHostTask({"--list", "--disk", "80=" + a, b});
    EXPECT_EQ(both.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(both.hostStderr.find("not both"), std::string::npos) << both.hostStderr;

    // A file that cannot be used: the refusal of an ordinary run, word for word.
    std::string missing = s.file("missing.hdi");
    KukakuRun ordinary = runKukaku({"--disk", "80=" + missing}, "ESC");
    KukakuRun listed = runHostTask({"--list", "--disk", "80=" + missing});
    EXPECT_EQ(listed.status, machine::FRONT_END_FAILURE);
    EXPECT_EQ(listed.hostStderr, ordinary.hostStderr);
    EXPECT_EQ(listed.hostStdout, "");

    // A drive the scan cannot read is named; the others are still listed.
    KukakuRun partial = runHostTask({"--list", "--disk", "80=" + a, "--disk", "81=" + b, "--fail", "80:sense"});
    EXPECT_EQ(partial.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(partial.hostStderr.find("drive 80 (" + a + "): the scan could not read it"), std::string::npos)
        << partial.hostStderr;
    EXPECT_EQ(partial.hostStdout.find("Drive 80"), std::string::npos);
    EXPECT_NE(partial.hostStdout.find("Drive 81"), std::string::npos) << partial.hostStdout;

    // A table that cannot be read: the drive is listed without partitions,
    // and said to be unread.  (The scan reads sector 1 twice before.)
    for (bool json : {true, false}) {
        std::vector<std::string> args = {"--list", "--disk", "80=" + a, "--fail", "80:1:B0:read:#3"};
        if (json) args.push_back("--json");
        KukakuRun unread = runHostTask(args);
        EXPECT_EQ(unread.status, machine::FRONT_END_FAILURE);
        EXPECT_NE(unread.hostStderr.find("drive 80 (" + a + "): its partition table could not be read"),
                  std::string::npos) << unread.hostStderr;
        if (json) {
            Fields f = parseJson(unread.hostStdout);
            EXPECT_EQ(f["drives.0.table_read"], "false") << unread.hostStdout;
            EXPECT_EQ(f["drives.0.partitions.#"], "0");
        } else {
            EXPECT_NE(unread.hostStdout.find("The partition table could not be read.\n"), std::string::npos);
            EXPECT_EQ(unread.hostStdout.find("No partitions"), std::string::npos) << unread.hostStdout;
        }
    }
}

// File names as the host keeps them, bytes that need not be UTF-8 (a
// Shift-JIS name among them): in the JSON each byte that does not start a
// well-formed sequence is U+FFFD, a well-formed one is kept, and the
// document stays valid for a strict parser.
TEST(ListRun, JsonCarriesOnlyWellFormedUtf8) {
    ASSERT_NO_FATAL_FAILURE(requireTool("python3"));
    const std::string bad = u8"\uFFFD";
    struct Case {
        const char* what;
        std::string bytes, inJson;
    } cases[] = {
        {"a Shift-JIS name (lead FA)", "\xFA\x9F\xB1", bad + bad + bad},
        {"lead F8", "\xF8\x80\x80", bad + bad + bad},
        {"overlong C0 AF", "\xC0\xAF", bad + bad},
        {"overlong E0 80 AF", "\xE0\x80\xAF", bad + bad + bad},
        {"a surrogate, ED A0 80", "\xED\xA0\x80", bad + bad + bad},
        {"beyond U+10FFFF, F4 90 80 80", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"cut short, E3 83", "\xE3\x83", bad + bad},
        {"well-formed", u8"領域\U0001F600\U0010FFFF", u8"領域\U0001F600\U0010FFFF"},
    };
    Scratch s;
    std::vector<std::string> args = {"--list", "--json"};
    for (size_t k = 0; k < std::size(cases); ++k) {
        args.push_back(s.file("n" + std::to_string(k) + cases[k].bytes + ".nhd"));
        writeImage(args.back(), ImageFormat::Nhd, chs(40, 8, 17, 512), withFatVolumes(pc98TwoPartitionStart(), {136}));
    }
    KukakuRun run = runHostTask(args);
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    Fields f = parseJson(run.hostStdout);
    ASSERT_EQ(f["drives.#"], std::to_string(std::size(cases))) << run.hostStdout;
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        std::string file = s.dir + "/n" + std::to_string(k) + cases[k].inJson + ".nhd";
        std::string d = "drives." + std::to_string(k) + ".";
        EXPECT_EQ(f[d + "file"], str(file));
        EXPECT_EQ(f[d + "partitions.0.mtools"], str(file + "@@" + std::to_string(512 + 136 * 512)));
    }
}

// The paths after --list are attached as 80, 81, ... before the other
// options are checked, so --geometry and --fail can name them; a file
// named twice and too many paths are refused in the listing's own words,
// an option after a path is an option, and --help says how the paths are
// taken.
TEST(ListRun, ImagePathsAreTheDisksTheOtherOptionsName) {
    Scratch s;
    std::string a = s.file("a.hdi"), b = s.file("b.img");
    writeImage(a, ImageFormat::Hdi, chs(40, 8, 17, 512), pc98Empty());
    writeImage(b, ImageFormat::Raw, chs(20, 16, 63, 512), pcatThreePartitionStart());
    const std::string geometry = "81=20/16/63/512";

    KukakuRun both = runHostTask({"--list", "--geometry", geometry, a, b});
    EXPECT_EQ(both.status, 0) << both.hostStderr;
    EXPECT_NE(both.hostStdout.find("Drive 81 (" + std::string(u8"内蔵固定2台目") + "): " + b + ", raw image"),
              std::string::npos) << both.hostStdout;
    EXPECT_NE(both.hostStdout.find("Geometry: 20/16/63/512 "), std::string::npos) << both.hostStdout;

    KukakuRun failing = runHostTask({"--list", "--geometry", geometry, "--fail", "80:sense", a, b});
    EXPECT_EQ(failing.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(failing.hostStderr.find("drive 80 (" + a + "): the scan could not read it"), std::string::npos)
        << failing.hostStderr;
    EXPECT_NE(failing.hostStdout.find("Drive 81"), std::string::npos) << failing.hostStdout;

    std::vector<std::string> thirteen = {"--list"};
    for (int k = 0; k < 13; ++k) thirteen.push_back(a);
    struct Refusal {
        const char* what;
        std::vector<std::string> args;
        std::string says;
    } refusals[] = {
        {"a raw image without its geometry", {"--list", a, b}, "give its geometry with --geometry 81=C/H/S/LEN"},
        {"a geometry for no path", {"--list", "--geometry", "82=20/16/63/512", a, b},
         "--geometry 82=...: no image is attached as 82 (the 2 image paths are attached as 80 to 81)"},
        {"a fault for no path", {"--list", "--fail", "A0:sense", a},
         "--fail A0:...: no image is attached as A0 (the image path is attached as 80)"},
        {"one file twice", {"--list", a, a}, "--list: " + a + " is named twice; each image is listed once"},
        {"more paths than DA/UAs", thirteen, "--list takes at most 12 images"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        KukakuRun run = runHostTask(r.args);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
        EXPECT_NE(run.hostStderr.find(r.says), std::string::npos) << run.hostStderr;
        EXPECT_EQ(run.hostStderr.find("--disk"), std::string::npos) << run.hostStderr;
        EXPECT_EQ(run.hostStdout, "");
    }

    // An option may come after the paths, as after any operand.
    KukakuRun after = runHostTask({"--list", a, "--json"});
    EXPECT_EQ(after.status, 0) << after.hostStderr;
    EXPECT_EQ(parseJson(after.hostStdout)["drives.0.file"], str(a)) << after.hostStdout;

    // After an explicit --, a path may start with --; before it, such a
    // path is an option, and the refusal says how to write it.
    std::filesystem::copy_file(a, s.file("--x.hdi"));
    int status = 0;
    std::string refused = tool("cd " + quote(s.dir) + " && " + KUKAKU_BINARY + " --list a.hdi --x.hdi", status, true);
    EXPECT_EQ(refused, "kukaku: unknown option '--x.hdi'; a file of that name goes after --, or as ./--x.hdi\n"
                       "(kukaku --help lists the options)\n");
    std::string listed = tool("cd " + quote(s.dir) + " && " + KUKAKU_BINARY + " --list -- --x.hdi", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listed.find(u8"Drive 80 (内蔵固定1台目): --x.hdi, hdi image"), std::string::npos) << listed;

    // A KUKAKU.EXE of another kind in the current directory (one copied
    // out of a partition, say) stands in the way of neither the listing
    // nor the conversion, which use no boot code.
    std::ofstream(s.file("KUKAKU.EXE")) << "x\n";
    listed = tool("cd " + quote(s.dir) + " && " + KUKAKU_BINARY + " --list -- --x.hdi", status, true);
    EXPECT_EQ(status, 0) << listed;
    listed = tool("cd " + quote(s.dir) + " && " + KUKAKU_BINARY + " --convert ./--x.hdi copy.nhd", status, true);
    EXPECT_EQ(status, 0) << listed;

    KukakuRun help = runHostTask({"--help"});
    EXPECT_NE(help.hostStdout.find("  --list [IMAGE...]  "), std::string::npos) << help.hostStdout;
    EXPECT_NE(help.hostStdout.find("which are attached as 80, 81, 82, 83, A0, ...\n"), std::string::npos);
}

// A listing that does not reach standard output (a full disk) is a failed
// run, said on standard error: one that fits in the output's buffer, and
// one that does not.
// An HDI copied to a name that says raw: every run that attaches it
// (--list, --disk with --apply, --convert) reads and writes it as the HDI
// it is, with a note, and only ,format=raw takes it raw.
TEST(ListRun, AnImageWhoseNameSaysRawIsTakenByItsHeader) {
    Scratch s;
    const std::string hdi = s.file("d.hdi"), renamed = s.file("renamed.img"), twin = s.file("twin.hdi");
    writeImage(hdi, ImageFormat::Hdi, chs(200, 8, 17, 512), withFatVolumes(pc98TwoPartitionStart(), {136}));
    int status;
    tool("cp " + quote(hdi) + " " + quote(renamed) + " && cp " + quote(hdi) + " " + quote(twin), status);
    ASSERT_EQ(status, 0);
    const std::string note = "kukaku: " + renamed + ": an HDI image by its header; opened as HDI (,format=raw after "
                             "the file's name in --disk or --convert takes it as a raw disk)\n";

    KukakuRun listed = runHostTask({"--list", renamed});
    ASSERT_EQ(listed.status, 0) << listed.hostStderr;
    EXPECT_EQ(listed.hostStderr, note);
    EXPECT_NE(listed.hostStdout.find(renamed + ", hdi image, sector 0 at byte 4096\n"), std::string::npos)
        << listed.hostStdout;
    EXPECT_NE(listed.hostStdout.find("Layout: PC98 (kind 8000h)"), std::string::npos) << listed.hostStdout;
    EXPECT_NE(listed.hostStdout.find(renamed + "@@" + std::to_string(4096 + 136 * 512)), std::string::npos)
        << listed.hostStdout;

    // A raw geometry for it is refused; ,format=raw takes it raw.
    KukakuRun withGeometry = runHostTask({"--list", "--geometry", "80=200/8/17/512", renamed});
    EXPECT_EQ(withGeometry.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(withGeometry.hostStderr.find("an HDI image by its header, which holds its geometry: leave out "
                                           "--geometry"),
              std::string::npos)
        << withGeometry.hostStderr;
    KukakuRun raw = runHostTask({"--list", "--disk", "80=" + renamed + ",format=raw", "--geometry", "80=200/8/17/512"});
    ASSERT_EQ(raw.status, 0) << raw.hostStderr;
    EXPECT_EQ(raw.hostStderr, "");
    EXPECT_NE(raw.hostStdout.find(renamed + ", raw image, sector 0 at byte 0\n"), std::string::npos) << raw.hostStdout;

    // --apply writes it where the HDI's data lies: byte for byte what the
    // same description makes of the .hdi, its header kept.
    std::ofstream(s.file("layout.txt")) << "release 1\ncreate rest name=NEW\nipl\n";
    for (const std::string& image : {renamed, twin}) {
        KukakuRun run = runHostTask({"--apply", s.file("layout.txt"), "--clock", "2024-05-06T07:08:09", "--disk",
                                     "80=" + image});
        ASSERT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_EQ(run.hostStderr.find(note), image == renamed ? 0u : std::string::npos) << run.hostStderr;
    }
    EXPECT_TRUE(readFileBytes(renamed) == readFileBytes(twin));
    EXPECT_TRUE(readFileRange(renamed, 0, 4096) == readFileRange(hdi, 0, 4096));
    EXPECT_FALSE(readFileBytes(renamed) == readFileBytes(hdi));

    // --convert reads it as the HDI it is.
    KukakuRun converted = runHostTask({"--convert", renamed, s.file("out.nhd")});
    ASSERT_EQ(converted.status, 0) << converted.hostStderr;
    EXPECT_EQ(converted.hostStderr, note);
    EXPECT_EQ(converted.hostStdout.rfind(renamed + " (HDI 200/8/17/512) -> ", 0), 0u) << converted.hostStdout;
    std::vector<uint8_t> data = readFileBytes(renamed), copied = readFileBytes(s.file("out.nhd"));
    data.erase(data.begin(), data.begin() + 4096);
    copied.erase(copied.begin(), copied.begin() + 512);
    EXPECT_TRUE(data == copied);
}

TEST(ListRun, AnOutputThatCannotBeWrittenFails) {
    Scratch s;
    std::vector<std::string> twelve = {"--list", "--json"};
    std::string images;
    for (int k = 0; k < 12; ++k) {
        twelve.push_back(s.file("d" + std::to_string(k) + ".hdi"));
        writeImage(twelve.back(), ImageFormat::Hdi, chs(40, 8, 17, 512), pc98ThreePartitionStart());
        images += " " + quote(twelve.back());
    }
    const std::string one = quote(s.file("d0.hdi"));
    KukakuRun all = runHostTask(twelve);
    ASSERT_EQ(all.status, 0) << all.hostStderr;
    ASSERT_GT(all.hostStdout.size(), size_t(BUFSIZ));
    for (const std::string& args : {"--list " + one, "--list --json " + one, "--list --json" + images}) {
        SCOPED_TRACE(args);
        int status = 0;
        std::string shown = tool("sh -c '\"$0\" \"$@\" > /dev/full; echo status=$?' " + std::string(KUKAKU_BINARY) +
                                     " " + args,
                                 status, true);
        EXPECT_EQ(shown, "kukaku: the listing could not be written to standard output: No space left on device\n"
                         "status=" + std::to_string(machine::FRONT_END_FAILURE) + "\n");
    }
}

// A FAT12 partition KUKAKU only allocated has no BPB: --list says "not
// formatted" and gives no mtools string, as mdir, which finds no DOS media
// there, agrees.  Formatted from Linux as the README shows (mkfs.fat at
// the offset, or mformat), it lists as FAT12 with its mtools string, which
// mdir then opens.
TEST(ListRun, APartitionOnlyAllocatedIsNotFormattedUntilLinuxFormatsIt) {
    ASSERT_NO_FATAL_FAILURE(requireTool("mkfs.fat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mformat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mdir"));
    Scratch s;
    const std::string image = s.file("pc98.hdi"), layout = s.file("layout.txt");
    ASSERT_EQ(runHostTask({"--new-image", image, "--geometry", "300/8/17/512"}).status, 0);
    std::ofstream(layout) << "init pc98\ncreate 5MiB name=SMALL\ncreate rest name=DATA\n";
    ASSERT_EQ(runHostTask({"--apply", layout, "--disk", "80=" + image}).status, 0);
    const std::string small = image + "@@73728", data = image + "@@" + std::to_string(4096 + 10472 * 512);
    int status;
    KukakuRun before = runHostTask({"--list", image});
    ASSERT_EQ(before.status, 0) << before.hostStderr;
    EXPECT_NE(before.hostStdout.find(" 0 SMALL A,B     136 10471   10336   5M 81 not formatted   73728 -\n"),
              std::string::npos)
        << before.hostStdout;
    EXPECT_NE(before.hostStdout.find(" A1 FAT16         5365760 " + data + "\n"), std::string::npos) << before.hostStdout;
    std::string out = tool("mdir -i " + quote(small) + " ::", status, true);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("non DOS media"), std::string::npos) << out;
    KukakuRun json = runHostTask({"--list", "--json", image});
    Fields f = parseJson(json.hostStdout);
    EXPECT_EQ(f["drives.0.partitions.0.file_system"], str("FAT12"));
    EXPECT_EQ(f["drives.0.partitions.0.formatted"], "false");
    // Still a string, as mtools has been since the schema's first version.
    EXPECT_EQ(f["drives.0.partitions.0.mtools"], str(""));
    EXPECT_EQ(f["drives.0.partitions.1.formatted"], "true");

    const std::string copy = s.file("copy.hdi");
    tool("cp " + quote(image) + " " + quote(copy), status);
    const std::string mkfs = "mkfs.fat --offset=$((73728 / 512)) -h 136 " + quote(image) + " $((10336 / 2))";
    const std::string mformat = "mformat -i " + quote(copy) + "@@73728 -T 10336 -h 8 -s 17 -H 136 ::";
    for (const std::string& command : {mkfs, mformat}) {
        SCOPED_TRACE(command);
        const std::string& file = command == mkfs ? image : copy;
        std::vector<uint8_t> unchanged = readFileRange(file, 4096 + 10472 * 512, 28696 * 512);
        out = tool(command, status, true);
        ASSERT_EQ(status, 0) << out;
        EXPECT_TRUE(readFileRange(file, 4096 + 10472 * 512, 28696 * 512) == unchanged) << "written past partition 0";
        KukakuRun after = runHostTask({"--list", file});
        EXPECT_NE(after.hostStdout.find(" 81 FAT12   73728 " + file + "@@73728\n"), std::string::npos) << after.hostStdout;
        out = tool("mdir -i " + quote(file + "@@73728") + " ::", status, true);
        EXPECT_EQ(status, 0) << out;
    }
}

// The guide's two ways of formatting an allocated partition from Linux,
// run as they stand, each on a disk its commands lay out: before, the
// listing says "not formatted"; after, partition 0 lists as FAT12 with its
// mtools string, which mdir opens.
TEST(ListRun, TheGuidesFormattingCommandsRunAsShown) {
    ASSERT_NO_FATAL_FAILURE(requireTool("mkfs.fat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mformat"));
    std::vector<std::vector<std::string>> blocks =
        codeBlocks(docSection("docs/guide/03-scripting-and-listing.md", "## Listing (`--list`)"));
    ASSERT_GE(blocks.size(), 4u);
    const std::vector<std::string>& layOut = blocks[2];  // ends with mkfs.fat
    ASSERT_EQ(layOut.back().rfind("mkfs.fat ", 0), 0u) << layOut.back();
    ASSERT_EQ(blocks[3][0].rfind("mformat ", 0), 0u) << blocks[3][0];
    for (const std::string& format : {layOut.back(), blocks[3][0]}) {
        SCOPED_TRACE(format);
        Scratch s;
        std::string output = s.file("output.txt");
        ASSERT_EQ(runShell(s.dir, shellScript(layOut, "mkfs.fat "), output), 0) << fileText(output);
        EXPECT_NE(fileText(output).find(" 81 not formatted   73728 -\n"), std::string::npos) << fileText(output);
        ASSERT_EQ(runShell(s.dir, format + "\n", output), 0) << fileText(output);
        ASSERT_EQ(runShell(s.dir, "kukaku --list pc98.hdi\nmdir -i pc98.hdi@@73728 ::\n", output), 0)
            << fileText(output);
        EXPECT_NE(fileText(output).find(" 81 FAT12   73728 pc98.hdi@@73728\n"), std::string::npos) << fileText(output);
    }
}

// The guide's way to a partition from Linux, run as it stands but for the
// lines that need root (losetup, mount): the headless run leaves the
// partition line the guide shows, and the offset and size come out as its
// comments say, where mcopy and mdir find the partition.
TEST(ListRun, TheGuidesWayToAPartitionFromLinuxRunsAsShown) {
    ASSERT_NO_FATAL_FAILURE(requireTool("mcopy"));
    std::vector<std::vector<std::string>> blocks =
        codeBlocks(docSection("docs/guide/02-disks-and-images.md", "## Reaching a partition from Linux"));
    ASSERT_GE(blocks.size(), 3u);
    Scratch s;
    std::string output = s.file("output.txt");
    ASSERT_EQ(runShell(s.dir, shellScript(blocks[0]), output), 0) << fileText(output);
    ASSERT_EQ(blocks[1].size(), 1u);
    std::vector<std::string> screen = textLines(fileText(s.file("screen.txt")));
    EXPECT_NE(std::find(screen.begin(), screen.end(), blocks[1][0]), screen.end()) << fileText(s.file("screen.txt"));

    std::string script, expected;
    for (const std::string& line : blocks[2]) {
        if (line.find("sudo ") != std::string::npos) continue;
        script += line + "\n";
        size_t comment = line.find("# ");
        if (comment != std::string::npos) expected += line.substr(line.rfind(' ') + 1) + " ";
    }
    ASSERT_EQ(expected, "73728 41988096 ");
    ASSERT_EQ(runShell(s.dir, script + "echo \"$offset $size \"\n", output), 0) << fileText(output);
    EXPECT_NE(fileText(output).find("KUKAKU   EXE"), std::string::npos) << fileText(output);
    EXPECT_NE(fileText(output).find("SONAE    EXE"), std::string::npos) << fileText(output);
    EXPECT_EQ(textLines(fileText(output)).back(), expected);
}
