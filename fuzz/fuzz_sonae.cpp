// SONAE's whole run (sonaeMain) on the process's machine over a scratch
// directory holding a KUKAKU.EXE and a donor made from the input, the
// donor's name and the three answers also taken from it, held to the
// invariants of sonae_donors.h: only the slots the part table names, the
// display bytes and setupCount change, the length and time are kept, a
// refused run leaves every byte, the donor is unchanged and KUKAKU.$$$ is
// gone.
#include "fuzz/sonae_donors.h"

using namespace fuzz::sonae;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::vector<machine::Key> answers = makeDirectory(in);
    const Listing before = listing();
    checkRun(before, answers, runSonae(answers));
    return 0;
}
