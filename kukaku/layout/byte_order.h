// kukaku/layout/: what a disk holds at its start: layout recognition, table
// formats, reading and writing.
//
// The layouts' name for the one set of little-endian loads and stores.
#pragma once
#include "runtime/byte_order.h"
