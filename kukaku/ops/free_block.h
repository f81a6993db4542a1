// A run of unallocated sectors: what the free-block list offers and what
// creation fills.
#pragma once
#include <stdint.h>

// One run of unallocated sectors, end exclusive.
struct FreeBlock {
    uint32_t start;
    uint32_t end;
};
