// SONAE run twice: a first run as fuzz_sonae.cpp makes it (a KUKAKU.EXE, a
// donor and three answers from the input), then a second run over the
// KUKAKU.EXE the first one left, with the same donor and answers, the same
// donor and other answers, another donor in its place, or another donor
// beside it (the first one found is taken), all from the input.  Each run
// is held to the invariants of sonae_donors.h, and the two together:
// - after a run that took the boot code, the part table still names the
//   slots exactly when the menu the run brought in starts with its head:
//   the IPL slot always holds an IPL, the table is never moved;
// - a second run with the donor the first one took, over a file whose part
//   table names both slots, takes it again; with the same answers too it
//   leaves the file as the first run did but for setupCount, one higher.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bootarea/boot_code_area.h"
#include "bootarea/exe_layout.h"
#include "bootarea/settings_block.h"
#include "fuzz/sonae_donors.h"
#include "sonae/boot_code_extraction.h"
#include "sonae/setup_codes.h"

using namespace fuzz::sonae;

namespace {
enum Again { SAME, SAME_DONOR, OTHER_DONOR, SECOND_DONOR };

// A run over a file whose part table names both slots may fail on its
// donor, never on the slots.
void checkSlotsTaken(const Listing& files, int status) {
    auto exe = files.find("KUKAKU.EXE");
    if (exe != files.end() && exe->second.bytes.size() <= EXE_MAX_BYTES && slotsNamed(exe->second.bytes))
        CHECK(status != SETUP_NO_IPL_SLOT && status != SETUP_NO_MENU_SLOT);
}

bool startsWith(const Bytes& b, size_t at, const uint8_t* head, size_t n) {
    return at + n <= b.size() && std::memcmp(&b[at], head, n) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::vector<machine::Key> answers = makeDirectory(in);
    const Listing before = listing();
    int first = runSonae(answers);
    checkRun(before, answers, first);
    checkSlotsTaken(before, first);
    const Listing between = listing();
    if (first == 0) {
        const Bytes& now = between.at("KUKAKU.EXE").bytes;
        Parts p{};
        CHECK(partTable(now, p));
        CHECK(slotsNamed(now) == startsWith(now, p.code + IPL_IMAGE_BYTES, BOOT_MENU_HEAD, SIGNATURE_BYTES));
    }

    // The second run.
    uint8_t again = in.byte();
    Again how = Again(again % 4);
    int firstDonor = donorTaken(between);
    if (how != SAME) answers = drawAnswers(in);
    if (how == OTHER_DONOR || how == SECOND_DONOR) {
        int other = (again >> 2) % 3;
        if (how == OTHER_DONOR && firstDonor >= 0)
            ::unlink((directory() + "/" + DONOR_NAMES[firstDonor]).c_str());
        writeFile(DONOR_NAMES[other], makeDonor(in, other));
    }
    const Listing second = listing();
    int status = runSonae(answers);
    checkRun(second, answers, status);
    checkSlotsTaken(second, status);
    if (first != 0 || status != 0) {
        // The same donor over a file with both slots is taken again.
        bool sameDonor = firstDonor >= 0 && donorTaken(second) == firstDonor &&
                         second.at(DONOR_NAMES[firstDonor]).bytes == between.at(DONOR_NAMES[firstDonor]).bytes;
        if (first == 0 && sameDonor && slotsNamed(second.at("KUKAKU.EXE").bytes)) CHECK(status == 0);
        return 0;
    }
    if (how != SAME) return 0;
    // The same donor and answers again: only setupCount moves on.
    Bytes expected = between.at("KUKAKU.EXE").bytes;
    Parts p{};
    CHECK(partTable(expected, p));
    // The count byte follows the marker; a marker at the file's end has none.
    if (startsWith(expected, p.first, FIRST_START_TAG, FIRST_START_TAG_BYTES) &&
        p.first + FIRST_START_TAG_BYTES < expected.size()) {
        uint8_t& count = expected[p.first + FIRST_START_TAG_BYTES];
        if (count != 0xFF) ++count;
    }
    CHECK(listing().at("KUKAKU.EXE").bytes == expected);
    return 0;
}
