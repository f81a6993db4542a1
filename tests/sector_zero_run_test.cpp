// Sector 0 of a PC-98 disk with 1024-byte sectors, written twice in one
// run: the IPL's 512 bytes, then zeros up to the boot mark at the sector's
// end, whatever the disk held or the transfers between the writes left in
// the buffers.
#include <gtest/gtest.h>

#include <algorithm>

#include "disk_images.h"
#include "key_paths.h"
#include "run_kukaku.h"

using key_path::ALLOCATE;
using key_path::FORM_PC98;
using key_path::INITIALISE;

TEST(SectorZeroRun, LongPc98SectorKeepsZerosBetweenTheIplAndTheMarkOnASecondWrite) {
    const uint32_t cylinders = 100, heads = 8, sectors = 17, length = 1024;
    Scratch s;
    std::string image = s.file("e5.img");
    // A disk that was filled with E5 by a low-level format.
    writeImage(image, machine::ImageFormat::Raw, chs(cylinders, heads, sectors, length),
               DiskStart(size_t(cylinders) * heads * sectors * length, 0xE5));
    // Initialised in PC-98 form, then a partition created in the same run:
    // both write sector 0.
    KukakuRun run = runKukaku({"--disk", "80=" + image, "--geometry", "80=100/8/17/1024"},
                              INITIALISE + FORM_PC98 + "\"y\" SPACE " + ALLOCATE + "\"11\" ENTER ENTER y ESC");
    ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
    ASSERT_GE(run.findRow(u8"FAT16で領域をフォーマットしました."), 0) << run.screenText();
    EXPECT_EQ(run.traceLines("disk write daua=80 sector=0 ").size(), 2u);

    std::vector<uint8_t> sector0 = readFileRange(image, 0, length);
    ASSERT_EQ(sector0.size(), size_t(length));
    EXPECT_TRUE(std::all_of(sector0.begin() + 512, sector0.end() - 2, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(sector0[1022], 0x55);
    EXPECT_EQ(sector0[1023], 0xAA);
    // The new partition is in the table of sector 1.
    std::vector<uint8_t> entry = readFileRange(image, length, 32);
    EXPECT_EQ(entry[1], 0xA1);
}
