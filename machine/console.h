// MS-DOS CON on the PC-98: turns the Shift-JIS byte stream written to the
// console into text VRAM cells at the cursor, with the escape sequences of
// the PC-98 ANSI driver that the programs use.
#pragma once
#include <cstdint>
#include <string>

#include "memory.h"

namespace machine {

constexpr uint8_t ATTR_WHITE = 0xE1;  // what new console text is written with

class Console {
public:
    explicit Console(Memory& memory);

    void reset();  // clear screen, cursor home, as after boot
    void write(uint8_t byte);
    void write(const void* bytes, size_t n);
    void writeString(const std::string& s) { write(s.data(), s.size()); }

    void setCursor(int column, int row);
    int column() const { return column_; }
    int row() const;  // read back from the DOS work area, which programs may see
    void setAttribute(uint8_t attr) { attribute_ = attr; }
    uint8_t attribute() const { return attribute_; }
    void clearScreen();

    // VRAM cell access for the front ends and tests.
    uint16_t code(int column, int row) const;
    uint8_t attributeAt(int column, int row) const;
    void setCell(int column, int row, uint16_t code, uint8_t attr);

private:
    void put(uint16_t code);
    void putKanji(uint8_t lead, uint8_t trail);
    void newline();
    void scrollUp();
    void storeCursor();
    void runEscape(char final);
    void selectGraphicRendition();

    Memory& memory_;
    int column_ = 0;
    int row_ = 0;
    bool pendingWrap_ = false;
    uint8_t attribute_ = ATTR_WHITE;
    uint8_t leadByte_ = 0;
    enum class EscState { None, Escape, Bracket } esc_ = EscState::None;
    std::string escParams_;
    int savedColumn_ = 0, savedRow_ = 0;
};

}  // namespace machine
