// The text screen as the tests read it: 25 rows of text in UTF-8 (trailing
// blanks dropped), a line "--", then 25 rows of 80 attribute bytes in hex.
#pragma once
#include <string>

#include "machine/console.h"

namespace machine {

std::string rowText(const Console& console, int row);  // UTF-8, trailing blanks dropped
std::string screenDump(const Console& console);
bool writeScreenDump(const Console& console, const std::string& path);

}  // namespace machine
