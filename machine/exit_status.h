// The statuses the host front ends (kukaku, sonae, pc98) and the machine
// under them end a run with of their own, beside the exit code of the
// program they run.  None of them is a code KUKAKU (0, 64, 250, 255) or
// SONAE (0, 1, 2, 3, 8, 9, 11, 255) returns.
#pragma once

namespace machine {

// The front end refused the run or failed itself: a bad option, a file it
// was given that cannot be used, a program the machine cannot serve, an
// image whose changes could not be flushed after a normal end, a call the
// machine cannot serve.
constexpr int FRONT_END_FAILURE = 120;
// A headless run's key script ran out while the program waited for a key.
constexpr int SCRIPT_EXHAUSTED_STATUS = 125;
// The terminal run was ended by Ctrl-C, or by the terminal hanging up.
constexpr int INTERRUPTED_STATUS = 130;
constexpr int HANG_UP_STATUS = 129;
// --exit-before-write ended the run on purpose, as a kill (SIGKILL) would.
constexpr int KILLED_AT_WRITE_STATUS = 137;

}  // namespace machine
