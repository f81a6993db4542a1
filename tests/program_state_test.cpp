// The program's state put back as it is when KUKAKU is loaded: what the
// harnesses and the unit tests rely on between runs in one process.
#include <gtest/gtest.h>

#include "kukaku/base/options.h"
#include "kukaku/control/program_state.h"
#include "kukaku/disk/start_area.h"
#include "kukaku/ops/fat_formatter.h"

TEST(ProgramState, EveryStartAreaFlagIsPutBackAsAtLoad) {
    // A run ended between the two halves of a volume initialisation leaves
    // the IPLware check off; the next run must find it on.
    iplwareCheckFlag = false;
    startAreaUnread = true;
    sectorRewriteFlag = true;
    signatureWriteFlag = true;
    mbrFollowingSectorsLoaded = false;
    optionFlags = 1;
    resetProgramState();
    EXPECT_TRUE(iplwareCheckFlag);
    EXPECT_FALSE(startAreaUnread);
    EXPECT_FALSE(sectorRewriteFlag);
    EXPECT_FALSE(signatureWriteFlag);
    EXPECT_TRUE(mbrFollowingSectorsLoaded);
    EXPECT_EQ(optionFlags, 0);
}

TEST(ProgramState, ANewRunStartsFromTheClocksVolumeSerial) {
    lastVolumeSerial = 0x0908070Au;
    resetProgramState();
    EXPECT_EQ(lastVolumeSerial, 0u);
}
