/*
 * Prints a notice to stderr and returns FRONT_END_FAILURE, whatever the options.
 */
#include "host/host_tasks.h"

#include <cstdio>

#include "machine/exit_status.h"

namespace machine {

int listDrives(const HostOptions&) {
    std::fputs("kukaku: not built yet\n", stderr);
    return FRONT_END_FAILURE;
}

}  // namespace machine
