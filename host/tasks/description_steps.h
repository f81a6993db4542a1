// Carrying out a parsed description on the attached drives.
#pragma once
#include <string>
#include <vector>

#include "host/tasks/description_language.h"
#include "host/options/host_options.h"

namespace machine {

// Builds the machine with every image under an overlay, starts KUKAKU's
// state as its start-up does, carries out each step as the command loop
// carries out the command with those answers, and commits the overlays
// only when every step succeeded: the undo records first (commit_undo.h),
// then the sectors of every image past its start area, synced, then the
// start areas (tables and boot code), synced, then the records removed,
// with SIGINT, SIGTERM and SIGHUP held until the commit ends.  A
// step fails where a disk read or write the command makes fails, even
// where the command itself goes on.  The report (one line a step) goes to
// standard output after the commit; a refused step is named on standard
// error as "kukaku: NAME:LINE: reason".  Returns the exit status: 0, or
// FRONT_END_FAILURE, or 128 + a signal held during the commit.
int runDescription(const HostOptions& options, const std::string& name, const std::vector<DescriptionStep>& steps);

}  // namespace machine
