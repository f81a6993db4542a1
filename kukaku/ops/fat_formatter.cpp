#include "kukaku/ops/fat_formatter.h"

FatFormatParams fatFormatParams;

int16_t formatFat16(const FatFormatParams*) { return 1; }
int16_t clearPartitionStart(const FatFormatParams*) { return 0; }
