// Independent tools on the host, run from tests against our disk images.
#pragma once
#include <string>

// Runs a shell command with the system directories on the path; its
// standard output (with its standard error when asked), and the exit
// status in status.
std::string tool(const std::string& command, int& status, bool withErrors = false);

// The tool must be there: a missing one fails, it does not skip.  The
// failure is fatal only to this helper: call it as
// ASSERT_NO_FATAL_FAILURE(requireTool(name)) so that the test stops there.
void requireTool(const char* name);
