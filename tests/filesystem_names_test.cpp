// Names of file-system identifiers and the default cluster size.
#include "kukaku/layout/filesystem_names.h"

#include <gtest/gtest.h>

#include <string>

TEST(FilesystemNames, BothTablesAndTheirUnknowns) {
    struct Case {
        uint16_t id;
        const char* mbr;
        const char* pc98;
    } cases[] = {
        {0x01, "FAT12", "FAT12"}, {0x04, "fat16", "PC/UX"}, {0x06, "fat16", "BASIC"},
        {0x0E, "FAT16", "other"}, {0x0C, "FAT32", "other"}, {0x9F, "BSD  ", "other"},
        {0xA5, "NtBSD", "other"}, {0xEE, "EFI P", "other"}, {0xEF, "EFI P", "other"},
        {0xF0, "other", "other"}, {0x21, "FAT16", "FAT16"}, {0xA1, "other", "FAT16"},
        {0x44, "other", "BSDsw"}, {0xC4, "other", "BSD98"}, {0x91, "other", "fat16"},
        {0xE1, "other", "FAT32"}, {0x00, "other", "other"},
        // Compared as 16-bit values: a high byte never matches.
        {0x0106, "other", "other"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(mbrSystemName(c.id), c.mbr) << std::hex << c.id;
        EXPECT_STREQ(pc98SystemName(c.id), c.pc98) << std::hex << c.id;
        EXPECT_EQ(std::string(mbrSystemName(c.id)).size(), 5u);
    }
}

TEST(FilesystemNames, DefaultClusterSizeSteps) {
    struct Case {
        uint32_t mib;
        uint16_t bytes;
    } cases[] = {
        {0, 0},        {1, 0},        {2, 512},      {3, 512},       {4, 1024},
        {15, 2048},    {16, 4096},    {31, 4096},    {32, 1024},     {64, 1024},
        {65, 2048},    {128, 2048},   {129, 4096},   {257, 8192},    {1024, 16384},
        {1025, 32768}, {2047, 32768}, {2048, 0},     {0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(defaultClusterSize(c.mib), c.bytes) << c.mib;
}
