#include "kukaku/layout/filesystem_names.h"

namespace {
struct SystemName {
    uint8_t id;
    const char* name;
};

const char OTHER[] = "other";

const SystemName MBR_NAMES[] = {
    {0x01, "FAT12"}, {0x04, "fat16"}, {0x05, "exdos"}, {0x06, "fat16"}, {0x07, "NTFS "},
    {0x08, "OS/21"}, {0x0A, "OS/2*"}, {0x0B, "fat32"}, {0x0C, "FAT32"}, {0x0E, "FAT16"},
    {0x0F, "EXDOS"}, {0x12, "RECVR"}, {0x17, "Hiddn"}, {0x21, "FAT16"}, {0x27, "WinRE"},
    {0x42, "NTdyn"}, {0x82, "LNXsw"}, {0x83, "LINUX"}, {0x85, "LNXex"}, {0x9F, "BSD  "},
    {0xA5, "NtBSD"}, {0xA6, "OpBSD"}, {0xA8, "MacOS"}, {0xAB, "MacOS"}, {0xD7, "NTstr"},
    {0xEE, "EFI P"}, {0xEF, "EFI P"},
};

const SystemName PC98_NAMES[] = {
    {0x01, "FAT12"}, {0x81, "FAT12"}, {0x04, "PC/UX"}, {0x84, "PC/UX"},
    {0x06, "BASIC"}, {0x86, "BASIC"}, {0x11, "fat16"}, {0x91, "fat16"},
    {0x21, "FAT16"}, {0xA1, "FAT16"}, {0x31, "NTFS "}, {0xB1, "NTFS "},
    {0x44, "BSDsw"}, {0xC4, "BSD98"}, {0x61, "FAT32"}, {0xE1, "FAT32"},
};

const char* lookUp(const SystemName* table, uint16_t count, uint16_t id) {
    for (uint16_t i = 0; i < count; ++i)
        if (table[i].id == id) return table[i].name;
    return OTHER;
}

struct ClusterStep {
    uint32_t upToMebibytes;  // inclusive
    uint16_t clusterBytes;
};

const ClusterStep CLUSTER_STEPS[] = {
    {1, 0},       {3, 512},      {7, 1024},     {15, 2048},    {31, 4096},    {64, 1024},
    {128, 2048},  {256, 4096},   {512, 8192},   {1024, 16384}, {2047, 32768},
};
}  // namespace

const char* mbrSystemName(uint16_t id) {
    return lookUp(MBR_NAMES, sizeof MBR_NAMES / sizeof MBR_NAMES[0], id);
}

const char* pc98SystemName(uint16_t sid) {
    return lookUp(PC98_NAMES, sizeof PC98_NAMES / sizeof PC98_NAMES[0], sid);
}

uint16_t defaultClusterSize(uint32_t mebibytes) {
    for (const ClusterStep& step : CLUSTER_STEPS)
        if (mebibytes <= step.upToMebibytes) return step.clusterBytes;
    return 0;
}
