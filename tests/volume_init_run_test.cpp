// Volume initialisation in the real program, headless: after the pause the
// drive list shows the drive in its new form, and choosing it again shows
// an empty partition list.
#include <gtest/gtest.h>

#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"
#include "run_kukaku.h"

namespace {
const std::string PAUSE = u8"*** 続けるにはどれかのキーを押して下さい. (ESCで終了)";
const std::string NO_PARTITIONS = u8"このディスクドライブには領域（パーティション）はひとつもありません.";

using key_path::CHOOSE_AGAIN;
using key_path::FORM_PC98;
using key_path::FORM_PCAT;
using key_path::INITIALISE;
}  // namespace

TEST(VolumeInitRun, DriveListShowsTheNewFormAndTheDriveIsEmpty) {
    struct Case {
        const char* name;
        DiskStart start;
        std::string formKeys;
        std::string form;  // what the drive list shows afterwards
    } cases[] = {
        {"blank disk to PC-98 form", DiskStart(), FORM_PC98 + "\"y\"", "PC98"},
        // A zero boot program with the 55 AA mark is shown as the IBM kind.
        {"PC-98 disk to PC/AT form", pc98TwoPartitionStart(), FORM_PCAT + "\"y\"", "IBM "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        std::string img = s.file("d.img");
        writeImage(img, machine::ImageFormat::Raw, chs(40, 8, 17, 512), c.start);
        KukakuRun run = runKukaku({"--disk", "80=" + img, "--geometry", "80=40/8/17/512"},
                                  INITIALISE + c.formKeys + CHOOSE_AGAIN);
        EXPECT_EQ(run.status, 0) << run.screenText();
        // The pause cleared the screen: the list and the choice are the new ones.
        int list = run.findRow(u8"│ *内蔵固定1台目 [80]");
        ASSERT_GE(list, 0) << run.screenText();
        const std::string& line = run.rows[size_t(list)];
        EXPECT_NE(line.find("  " + c.form + " "), std::string::npos) << line;
        if (c.form != "PC98") {
            EXPECT_EQ(line.find("PC98"), std::string::npos) << line;
        }
        int chosen = run.findRow(u8"選択中*内蔵固定1台目 [80]");
        ASSERT_GT(chosen, list) << run.screenText();
        EXPECT_EQ(run.rows[size_t(chosen + 1)], "    " + NO_PARTITIONS) << run.screenText();
        EXPECT_EQ(run.findRow(PAUSE), -1);
    }
}
