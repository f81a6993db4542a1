/*
 * Defines the option bits, which start out with none set.
 */
#include "kukaku/base/options.h"

uint16_t optionFlags = 0;
