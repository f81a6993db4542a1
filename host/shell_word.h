// A word as a POSIX shell takes it back: as it is when it holds only
// characters no shell gives a meaning, else in single quotes.  For the
// commands the host prints for a user to paste (mtools' -i, --restore).
#pragma once
#include <cctype>
#include <cstring>
#include <string>

namespace machine {
inline std::string shellWord(const std::string& s) {
    bool plain = !s.empty();
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./@:+,=-%", c))) plain = false;
    if (plain) return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
}  // namespace machine
