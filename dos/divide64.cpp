#include "dos/divide64.h"

uint64_t divideUnsigned64(uint64_t n, uint64_t d, uint64_t* remainder) {
    uint64_t quotient = 0;
    if (d <= n) {
        // Bring the divisor under the top bit of the dividend, then take
        // it off one bit at a time.
        int shift = 0;
        while (!(d >> 63) && (d << 1) <= n) {
            d <<= 1;
            ++shift;
        }
        for (; shift >= 0; --shift) {
            quotient <<= 1;
            if (n >= d) {
                n -= d;
                quotient |= 1;
            }
            d >>= 1;
        }
    }
    if (remainder) *remainder = n;
    return quotient;
}
