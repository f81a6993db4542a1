// KUKAKU started headless: title, refusals, reminder, options, the end.
#include <gtest/gtest.h>

#include "run_kukaku.h"

TEST(StartupRun, TitleRowIsPaintedReverseWhite) {
    KukakuRun run = runKukaku({}, "");
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[0].find(u8" PC-9821/9801 ディスク領域管理ツール［KUKAKU］ V0.92   "), 0u);
    for (int c = 0; c < 80; ++c) EXPECT_EQ(run.attr(c, 0), 0xE5u) << c;
}
