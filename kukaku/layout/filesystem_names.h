// Five-column names of file-system identifiers, and the FAT cluster size a
// new partition gets.
#pragma once
#include <stdint.h>

enum { SYSTEM_NAME_COLUMNS = 5 };

// Names of PC/AT system IDs and of PC-98 sid bytes; "other" when unknown.
const char* mbrSystemName(uint16_t id);
const char* pc98SystemName(uint16_t sid);
// Cluster size in bytes for a partition of so many MiB; 0 outside 2-2047.
uint16_t defaultClusterSize(uint32_t mebibytes);
