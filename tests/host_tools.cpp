#include "host_tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

std::string tool(const std::string& command, int& status, bool withErrors) {
    std::string full =
        "PATH=\"$PATH:/usr/sbin:/sbin\" " + command + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(full.c_str(), "r");
    std::string out;
    if (!p) {
        status = -1;
        return out;
    }
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

void requireTool(const char* name) {
    int status;
    tool(std::string("command -v ") + name, status);
    ASSERT_EQ(status, 0) << name << " is not installed (see .ci/packages)";
}
