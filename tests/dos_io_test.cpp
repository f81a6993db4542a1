// Formatting into the program's fixed buffers.
#include "runtime/dos_io.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(FormatText, LengthIsWhatLandsInTheBufferAndNothingWithoutRoom) {
    struct Case {
        uint16_t size;
        uint16_t length;
        const char* text;
    } cases[] = {
        {0, 0, "####"},  // no room at all: untouched, length 0 (not 65535)
        {1, 0, ""},
        {4, 3, "abc"},
        {16, 6, "abcde6"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        buffer[4] = 0;
        EXPECT_EQ(formatText(buffer, c.size, "%s%d", "abcde", 7 - 1), c.length) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
    }
}
