// The volume commands whose work is not there yet.
#pragma once
#include <stdint.h>

int16_t writeIplAndBootMenu(uint16_t drive);
int16_t initialiseVolume(uint16_t drive);
