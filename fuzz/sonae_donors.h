// What the SONAE harnesses share: a scratch directory holding a KUKAKU.EXE
// and a donor made from the fuzz input, SONAE's whole run (sonaeMain) on
// the process's machine over it, and the invariants of a run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "machine/keyboard.h"

namespace fuzz {
namespace sonae {

using Bytes = std::vector<uint8_t>;

// HDFORMAT.EXE, DISKINIT.EXE, FREEBSD.MBR: the donors by kind (0-2).
extern const char* const DONOR_NAMES[3];
// The time every file is written with: an even second, as MS-DOS keeps
// two-second steps.
extern const time_t OLD_TIME;

// The three answers of a run, each one worth trying: yes and no in both
// cases, Enter, line feed, every colour letter and A, and a key that means
// nothing.
std::vector<machine::Key> drawAnswers(Input& in);

// KUKAKU.EXE: either raw input bytes, or an MZ file with the shipped parts
// at offsets from the input, its length also from it (parts may be cut),
// mostly with a part table that names them (now and then a place a little
// off).  code: where the boot-code area was put, or -1.
Bytes makeExe(Input& in, long& code);
// Heads and tags where no part is: in the program in front of the parts,
// and inside the boot code, as an earlier run may have brought them in.
void plantStrays(Input& in, Bytes& b, long code);
// The donor of the kind: raw input bytes, or the IPL and boot menu where
// its kind keeps them, with a version text and a numbering pair from the
// input.
Bytes makeDonor(Input& in, int kind);

// The scratch directory of the runs; emptyDirectory makes it or removes
// every file in it.
const std::string& directory();
void emptyDirectory();
// A file of the directory, with OLD_TIME as its time.
void writeFile(const std::string& name, const Bytes& b);

// A first run's directory from the input, emptied first: a donor of a
// kind and a KUKAKU.EXE with strays planted (either may be missing).
// Gives the run's answers.
std::vector<machine::Key> makeDirectory(Input& in);

// Every file of the directory with its bytes and modification time.
struct Entry {
    Bytes bytes;
    time_t mtime;
};
using Listing = std::map<std::string, Entry>;
Listing listing();
// The donor SONAE takes from the files: the first in its order, or -1.
int donorTaken(const Listing& files);

// Where a file's part table says the parts are; false when it has none, or
// one whose parts overlap each other or the table.
struct Parts {
    size_t style, first, code;
};
bool partTable(const Bytes& b, Parts& p);
// The part table names an IPL with a boot menu behind it.
bool slotsNamed(const Bytes& b);

// sonaeMain over the directory with the answers: its exit code, or 1000
// plus the status when the program ended itself.  The machine is gone when
// it returns (every file closed).
int runSonae(const std::vector<machine::Key>& answers);

// The invariants of a run that found the directory as before and ended
// with status: one of the setup's exit codes; a file whose part table names
// no IPL and menu slot never taken; on any code but 0 every file as it
// was; on 0 KUKAKU.EXE keeping its length and its time and differing from
// the old file only in the IPL slot, the boot-menu slot, the display bytes
// the answers write and setupCount, all where the file's part table says,
// exactly as the donor's boot code the run took says; every other file
// unchanged and nothing added (KUKAKU.$$$ gone).  Where makeDonor placed
// the taken donor's boot code whole, the slots must hold those bytes, the
// display bytes what the answers chose, and a file naming both slots with
// a menu version SONAE takes must succeed.
void checkRun(const Listing& before, const std::vector<machine::Key>& answers, int status);

}  // namespace sonae
}  // namespace fuzz
