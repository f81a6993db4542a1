// kukaku's runs of its own, without the screen: the listing of the
// attached drives, a description carried out on them, and the conversion
// of an image into another format.  Each returns the process's exit status.
#pragma once
#include "host/host_options.h"

namespace machine {

// --list [--json]: every attached drive as KUKAKU reads it, read-only.
int listDrives(const HostOptions& options);

// --apply FILE: each line carried out as the interactive command would;
// nothing is written unless every line succeeded.
int applyDescription(const HostOptions& options);

// --convert IN OUT: every sector and the geometry, into a new image.
int convertImage(const HostOptions& options);

}  // namespace machine
