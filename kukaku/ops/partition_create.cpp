#include "kukaku/ops/partition_create.h"

#include "kukaku/base/result_codes.h"

int16_t createPartition(uint16_t, uint32_t, uint32_t) { return RESULT_CANCELLED; }
