#include "console.h"

#include <cstdlib>
#include <vector>

#include "charset.h"

namespace machine {

namespace {
uint32_t codeAddress(int column, int row) {
    return linear(TEXT_VRAM_SEGMENT, uint16_t((row * SCREEN_COLUMNS + column) * 2));
}
uint32_t attributeAddress(int column, int row) {
    return codeAddress(column, row) + ATTRIBUTE_PLANE_OFFSET;
}
}  // namespace

Console::Console(Memory& memory) : memory_(memory) { reset(); }

void Console::reset() {
    memory_.setWord(linear(DOS_WORK_SEGMENT, DOS_VRAM_SEGMENT), TEXT_VRAM_SEGMENT);
    attribute_ = ATTR_WHITE;
    esc_ = EscState::None;
    leadByte_ = 0;
    escParams_.clear();
    savedColumn_ = savedRow_ = 0;
    clearScreen();
}

uint16_t Console::code(int column, int row) const { return memory_.word(codeAddress(column, row)); }
uint8_t Console::attributeAt(int column, int row) const {
    return memory_.byte(attributeAddress(column, row));
}
void Console::setCell(int column, int row, uint16_t code, uint8_t attr) {
    memory_.setWord(codeAddress(column, row), code);
    memory_.setWord(attributeAddress(column, row), attr);
}

int Console::row() const { return memory_.byte(linear(DOS_WORK_SEGMENT, DOS_CURSOR_ROW)); }

void Console::storeCursor() {
    memory_.setByte(linear(DOS_WORK_SEGMENT, DOS_CURSOR_ROW), uint8_t(row_));
    memory_.setByte(linear(DOS_WORK_SEGMENT, DOS_CURSOR_COLUMN), uint8_t(column_));
}

void Console::setCursor(int column, int row) {
    if (column < 0) column = 0;
    if (column >= SCREEN_COLUMNS) column = SCREEN_COLUMNS - 1;
    if (row < 0) row = 0;
    if (row >= SCREEN_ROWS) row = SCREEN_ROWS - 1;
    column_ = column;
    row_ = row;
    pendingWrap_ = false;
    storeCursor();
}

void Console::clearScreen() {
    // One blank row as setCell writes it, copied to every row of both planes.
    uint8_t codes[SCREEN_COLUMNS * 2] = {}, attributes[SCREEN_COLUMNS * 2] = {};
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
        codes[2 * c] = 0x20;
        attributes[2 * c] = ATTR_WHITE;
    }
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        memory_.write(codeAddress(0, r), codes, sizeof codes);
        memory_.write(attributeAddress(0, r), attributes, sizeof attributes);
    }
    setCursor(0, 0);
}

// Both planes move up a row at once; each attribute moved is left as
// setCell leaves one, the byte above it clear.
void Console::scrollUp() {
    const size_t moved = size_t(SCREEN_ROWS - 1) * SCREEN_COLUMNS * 2;
    memory_.write(codeAddress(0, 0), memory_.data() + codeAddress(0, 1), moved);
    memory_.write(attributeAddress(0, 0), memory_.data() + attributeAddress(0, 1), moved);
    for (size_t at = 1; at < moved; at += 2) memory_.setByte(uint32_t(attributeAddress(0, 0) + at), 0);
    for (int c = 0; c < SCREEN_COLUMNS; ++c) setCell(c, SCREEN_ROWS - 1, 0x0020, ATTR_WHITE);
}

void Console::newline() {
    if (row_ == SCREEN_ROWS - 1)
        scrollUp();
    else
        ++row_;
}

// Places one cell at the cursor.  The wrap after the last column is
// deferred: the cursor stays on that row until the next character comes.
void Console::put(uint16_t cellCode) {
    if (pendingWrap_) {
        column_ = 0;
        newline();
        pendingWrap_ = false;
    }
    setCell(column_, row_, cellCode, attribute_);
    if (column_ == SCREEN_COLUMNS - 1)
        pendingWrap_ = true;
    else
        ++column_;
    storeCursor();
}

void Console::putKanji(uint8_t lead, uint8_t trail) {
    uint16_t jis = sjisToJis(lead, trail);
    if (jis == 0) {  // not a valid pair: show both bytes as they are
        put(lead);
        put(trail);
        return;
    }
    uint16_t cell = jisToCell(jis);
    if (isOneColumnJis(jis)) {
        put(cell);
        return;
    }
    // A double-byte character never straddles the right edge.
    if (pendingWrap_ || column_ == SCREEN_COLUMNS - 1) {
        column_ = 0;
        newline();
        pendingWrap_ = false;
    }
    put(cell);
    put(uint16_t(cell | 0x80));
}

void Console::write(const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) write(p[i]);
}

void Console::write(uint8_t b) {
    if (esc_ == EscState::Escape) {
        if (b == '[') {
            esc_ = EscState::Bracket;
            escParams_.clear();
        } else {
            esc_ = EscState::None;
            if (b == '*') clearScreen();  // ESC * also clears on the PC-98
        }
        return;
    }
    if (esc_ == EscState::Bracket) {
        if ((b >= '0' && b <= '9') || b == ';' || b == '>' || b == '?' || b == '=') {
            if (escParams_.size() < 32) escParams_ += char(b);
            return;
        }
        esc_ = EscState::None;
        runEscape(char(b));
        return;
    }
    if (leadByte_ != 0) {
        uint8_t lead = leadByte_;
        leadByte_ = 0;
        putKanji(lead, b);
        return;
    }
    switch (b) {
    case 0x1B:
        esc_ = EscState::Escape;
        return;
    case '\r':
        column_ = 0;
        pendingWrap_ = false;
        storeCursor();
        return;
    case '\n':
        newline();
        pendingWrap_ = false;
        storeCursor();
        return;
    case '\b':
        if (pendingWrap_)
            pendingWrap_ = false;
        else if (column_ > 0)
            --column_;
        storeCursor();
        return;
    case '\t': {
        int next = (column_ / 8 + 1) * 8;
        while (column_ < next && !pendingWrap_) put(0x20);
        return;
    }
    case 0x07:  // bell: the console itself does not sound the beeper model
        return;
    default:
        break;
    }
    if (isSjisLead(b)) {
        leadByte_ = b;
        return;
    }
    put(b);
}

void Console::runEscape(char final) {
    std::vector<int> args;
    {
        std::string cur;
        for (char ch : escParams_) {
            if (ch == ';') {
                args.push_back(cur.empty() ? -1 : std::atoi(cur.c_str()));
                cur.clear();
            } else if (ch >= '0' && ch <= '9') {
                cur += ch;
            }
        }
        args.push_back(cur.empty() ? -1 : std::atoi(cur.c_str()));
    }
    auto arg = [&](size_t i, int dflt) { return i < args.size() && args[i] >= 0 ? args[i] : dflt; };
    switch (final) {
    case 'J':
        if (arg(0, 0) == 2) clearScreen();
        break;
    case 'K': {  // erase to the end of the line
        for (int c = column_; c < SCREEN_COLUMNS; ++c) setCell(c, row_, 0x0020, ATTR_WHITE);
        break;
    }
    case 'H':
    case 'f':
        setCursor(arg(1, 1) - 1, arg(0, 1) - 1);
        break;
    case 'A':
        setCursor(column_, row_ - arg(0, 1));
        break;
    case 'B':
        setCursor(column_, row_ + arg(0, 1));
        break;
    case 'C':
        setCursor(column_ + arg(0, 1), row_);
        break;
    case 'D':
        setCursor(column_ - arg(0, 1), row_);
        break;
    case 's':
        savedColumn_ = column_;
        savedRow_ = row_;
        break;
    case 'u':
        setCursor(savedColumn_, savedRow_);
        break;
    case 'm':
        for (size_t i = 0; i < args.size(); ++i) {
            int a = args[i] < 0 ? 0 : args[i];
            if (a == 0) {
                attribute_ = ATTR_WHITE;
            } else if (a == 2) {
                attribute_ |= 0x10;  // vertical line
            } else if (a == 4) {
                attribute_ |= 0x08;  // underline
            } else if (a == 5) {
                attribute_ |= 0x02;  // blink
            } else if (a == 7) {
                attribute_ |= 0x04;  // reverse
            } else if (a == 8) {
                attribute_ &= uint8_t(~0x01);  // secret
            } else if (a >= 30 && a <= 37) {
                // ANSI colour order (black, red, green, yellow, blue,
                // magenta, cyan, white) onto the PC-98's G R B bits.
                static const uint8_t grb[8] = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0};
                attribute_ = uint8_t((attribute_ & 0x1F) | grb[a - 30] | 0x01);
            } else if (a >= 40 && a <= 47) {
                static const uint8_t grb[8] = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0};
                attribute_ = uint8_t((attribute_ & 0x1F) | grb[a - 40] | 0x05);
            }
        }
        break;
    default:
        break;  // other sequences are swallowed, as the driver does
    }
}

}  // namespace machine
