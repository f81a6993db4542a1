// dos/: the real MS-DOS build of both programs (g++ -m16) and what it runs on.
//
// 64-bit division for the MS-DOS build, where the compiler calls its
// helpers (__udivdi3 and friends) for it: the program's overflow checks
// widen 32-bit sector arithmetic to 64 bits.
#pragma once
#include <stdint.h>

// n / d, with n % d into *remainder when it is not null.  d must not be 0.
uint64_t divideUnsigned64(uint64_t n, uint64_t d, uint64_t* remainder);
