// The layouts' name for the one set of little-endian loads and stores.
#pragma once
#include "runtime/byte_order.h"
