// The terminal front end: the text VRAM drawn with curses on the terminal's
// alternate screen, and the terminal's keys turned into PC-98 keystrokes.
#define NCURSES_WIDECHAR 1
#include "host/front_ends/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <thread>
#include <vector>

#include "machine/exit_status.h"
#include "host/front_ends/terminal_cells.h"
#include "host/front_ends/terminal_keys.h"

namespace machine {

namespace {

static_assert(ANSI_BLACK == COLOR_BLACK && ANSI_RED == COLOR_RED && ANSI_GREEN == COLOR_GREEN &&
                  ANSI_YELLOW == COLOR_YELLOW && ANSI_BLUE == COLOR_BLUE &&
                  ANSI_MAGENTA == COLOR_MAGENTA && ANSI_CYAN == COLOR_CYAN &&
                  ANSI_WHITE == COLOR_WHITE,
              "curses numbers its colours the ANSI way");

const int ESCAPE_DELAY_MS = 25;  // a lone ESC counts as the ESC key after this
const int DELAY_UNIT_MS = 8;     // one beeper delay unit, for the jingles' rhythm
const int BUSY_DRAW_MS = 100;    // how often the screen is shown while the disks work
const short WHITE_PAIR = 1 + ANSI_WHITE;  // colour pair n + 1 is colour n on black

// The front end that has the terminal now; what the exit paths restore.
TerminalFrontEnd* activeTerminal = nullptr;

void restoreTerminal() {
    if (!activeTerminal) return;
    activeTerminal = nullptr;
    endwin();
}

// Installed with SA_RESETHAND and SA_NODEFER: raising the signal again
// ends the process the way the signal would have.
void onFatalSignal(int sig) {
    restoreTerminal();
    std::raise(sig);
    _exit(128 + sig);
}

void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) sigaction(sig, &sa, nullptr);
}

bool utf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

class CursesTerminal : public TerminalFrontEnd {
public:
    CursesTerminal(Machine& machine, bool quiet, const char* name, SCREEN* screen)
        : machine_(machine), quiet_(quiet), name_(name), screen_(screen) {}
    ~CursesTerminal() override { finish(); }

    void setUp();
    void waitUntilBigEnough();

    bool waitForKey(Keyboard& keyboard) override;
    void beeper(bool on, uint16_t divisor) override;
    void delayUnit() override;
    void busy() override;
    void finish() override;

private:
    bool bigEnough() const { return LINES >= SCREEN_ROWS && COLS >= SCREEN_COLUMNS; }
    TranslatedInput readInput();
    TranslatedInput readEscapeSequence();
    void draw();
    void drawRow(int row);
    [[noreturn]] void end(int status, const char* why);

    Machine& machine_;
    bool quiet_;
    std::string name_;
    SCREEN* screen_;
    bool finished_ = false;
    bool colour_ = false;
    bool beeperOn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
    // What the terminal shows, to draw only the rows that changed.
    bool shadowValid_ = false;
    uint16_t shadowCode_[SCREEN_ROWS][SCREEN_COLUMNS] = {};
    uint8_t shadowAttribute_[SCREEN_ROWS][SCREEN_COLUMNS] = {};
};

void CursesTerminal::setUp() {
    set_term(screen_);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(ESCAPE_DELAY_MS);
    curs_set(1);
    colour_ = has_colors() && start_color() == OK;
    if (colour_) {
        // The PC-98's eight colours are full intensity: the bright ones
        // where the terminal has them.
        bool bright = COLORS >= 16;
        for (short c = ANSI_BLACK; c <= ANSI_WHITE; ++c)
            init_pair(short(1 + c), short(bright && c != ANSI_BLACK ? c + 8 : c), COLOR_BLACK);
        bkgdset(COLOR_PAIR(WHITE_PAIR));
    }
    activeTerminal = this;
    static bool atExitInstalled = false;
    if (!atExitInstalled) {
        std::atexit(restoreTerminal);
        atExitInstalled = true;
    }
    installSignalHandlers();
    erase();
}

void CursesTerminal::waitUntilBigEnough() {
    while (!bigEnough()) {
        erase();
        char text[200];
        std::snprintf(text, sizeof text,
                      "KUKAKU needs a terminal of at least %dx%d; this one is %dx%d. "
                      "Enlarge it (or press Ctrl-C to quit).",
                      SCREEN_COLUMNS, SCREEN_ROWS, COLS, LINES);
        attrset(COLOR_PAIR(colour_ ? WHITE_PAIR : 0));
        mvaddstr(0, 0, text);
        refresh();
        readInput();  // keys typed meanwhile are dropped
        shadowValid_ = false;
    }
}

TranslatedInput CursesTerminal::readInput() {
    int failures = 0;
    for (;;) {
        wint_t ch = 0;
        errno = 0;
        int r = get_wch(&ch);
        if (r == ERR) {
            if (errno == EINTR) continue;
            // End of input: the terminal has gone.
            if (++failures > 50) end(HANG_UP_STATUS, "the terminal has gone away");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        TranslatedInput in = r != KEY_CODE_YES && ch == 0x1B
                                 ? readEscapeSequence()
                                 : translateTerminalInput(r == KEY_CODE_YES, uint32_t(ch));
        // Keys with CTRL or ALT held only have the names the terminal's
        // description gives them (kUP5 and the like) beyond curses' own codes.
        if (in.kind == TerminalInput::Nothing && r == KEY_CODE_YES && ch > wint_t(KEY_MAX)) {
            const char* name = keyname(int(ch));
            if (name) in = keyForExtendedName(name);
        }
        if (in.kind == TerminalInput::Interrupt) end(INTERRUPTED_STATUS, "interrupted");
        if (in.kind == TerminalInput::Resize) shadowValid_ = false;
        return in;
    }
}

// The characters after an ESC that curses did not make a key of: those
// still to come arrive within the escape delay, and one that belongs to no
// sequence goes back to be read as input of its own.
TranslatedInput CursesTerminal::readEscapeSequence() {
    EscapeSequence sequence;
    timeout(ESCAPE_DELAY_MS);
    while (!sequence.complete()) {
        wint_t ch = 0;
        int r = get_wch(&ch);
        if (r == ERR) break;
        if (r == KEY_CODE_YES) {
            ungetch(int(ch));
            break;
        }
        if (!sequence.add(uint32_t(ch))) {
            unget_wch(wchar_t(ch));
            break;
        }
    }
    timeout(-1);
    return sequence.keys();
}

bool CursesTerminal::waitForKey(Keyboard& keyboard) {
    if (finished_) return false;
    for (;;) {
        waitUntilBigEnough();
        draw();
        TranslatedInput in = readInput();
        if (in.kind != TerminalInput::Keys) continue;
        for (const Key& k : in.keys) keyboard.push(k);
        return true;
    }
}

void CursesTerminal::draw() {
    const Console& console = machine_.console();
    if (!shadowValid_) erase();
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        bool changed = !shadowValid_;
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            uint16_t code = console.code(c, r);
            uint8_t attribute = console.attributeAt(c, r);
            if (code != shadowCode_[r][c] || attribute != shadowAttribute_[r][c]) {
                shadowCode_[r][c] = code;
                shadowAttribute_[r][c] = attribute;
                changed = true;
            }
        }
        if (changed) drawRow(r);
    }
    shadowValid_ = true;
    int column = console.column() < SCREEN_COLUMNS ? console.column() : SCREEN_COLUMNS - 1;
    int row = console.row() < SCREEN_ROWS ? console.row() : SCREEN_ROWS - 1;
    move(row, column);
    refresh();
    lastDraw_ = std::chrono::steady_clock::now();
}

void CursesTerminal::drawRow(int row) {
    for (const TerminalCell& cell : layoutRow(machine_.console(), row)) {
        CellStyle style = styleForAttribute(cell.attribute);
        attr_t attrs = A_NORMAL;
        short pair = WHITE_PAIR;
        if (style.shown) {
            if (style.reverse) attrs |= A_REVERSE;
            if (style.blink) attrs |= A_BLINK;
            if (style.underline) attrs |= A_UNDERLINE;
            pair = short(1 + style.colour);
        }
        wchar_t wide[8];
        if (std::mbstowcs(wide, cell.utf8.c_str(), 8) >= 8) {
            wide[0] = L'?';
            wide[1] = 0;
        }
        cchar_t cc;
        setcchar(&cc, wide, attrs, colour_ ? pair : 0, nullptr);
        mvadd_wch(row, cell.column, &cc);
    }
}

void CursesTerminal::beeper(bool on, uint16_t) {
    if (on && !beeperOn_ && !finished_) {
        // Let the text the sound goes with be seen while it plays.
        if (bigEnough()) draw();
        if (!quiet_) beep();
    }
    beeperOn_ = on;
}

// Long runs of disk transfers (a scan, a format) show their progress lines a
// few times a second; drawing after every transfer would slow them down.
void CursesTerminal::busy() {
    if (finished_ || !bigEnough()) return;
    if (std::chrono::steady_clock::now() - lastDraw_ >= std::chrono::milliseconds(BUSY_DRAW_MS))
        draw();
}

void CursesTerminal::delayUnit() {
    std::this_thread::sleep_for(std::chrono::milliseconds(DELAY_UNIT_MS));
}

void CursesTerminal::finish() {
    if (finished_) return;
    finished_ = true;
    if (activeTerminal == this) restoreTerminal();
    delscreen(screen_);
    // The last screen, on the ordinary one, to show how the run ended.
    std::vector<std::string> rows;
    size_t shown = 0;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        rows.push_back(shownRowText(machine_.console(), r));
        if (!rows.back().empty()) shown = rows.size();
    }
    for (size_t r = 0; r < shown; ++r) std::printf("%s\n", rows[r].c_str());
    std::fflush(stdout);
}

void CursesTerminal::end(int status, const char* why) {
    finish();
    machine_.terminate(status, name_ + ": " + why);
}

}  // namespace

std::unique_ptr<TerminalFrontEnd> startTerminal(Machine& machine, bool quiet, const char* name,
                                                std::string& error) {
    if (activeTerminal) {
        error = "the terminal is in use already";
        return nullptr;
    }
    std::setlocale(LC_ALL, "");
    if (!utf8Locale() && (!std::setlocale(LC_ALL, "C.UTF-8") || !utf8Locale())) {
        error = "the terminal needs a UTF-8 locale, and C.UTF-8 is not installed";
        return nullptr;
    }
    std::setlocale(LC_NUMERIC, "C");
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        error = "TERM is not set, so the terminal's type is unknown";
        return nullptr;
    }
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        error = std::string("cannot use the terminal of type '") + term + "'";
        return nullptr;
    }
    char* cup = tigetstr(const_cast<char*>("cup"));
    if (!cup || cup == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen);
        error = std::string("the terminal of type '") + term + "' cannot place its cursor";
        return nullptr;
    }
    auto terminal = std::make_unique<CursesTerminal>(machine, quiet, name, screen);
    terminal->setUp();
    terminal->waitUntilBigEnough();
    return terminal;
}

}  // namespace machine
