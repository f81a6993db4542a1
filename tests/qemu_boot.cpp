#include "qemu_boot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "bootarea/boot_code_area.h"
#include "disk_images.h"
#include "host_tools.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/ops/pcat_boot_program.h"

extern char** environ;

using Bytes = std::vector<uint8_t>;

Scratch::~Scratch() {
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) { /* harmless */ }
}

Bytes assemble(const Scratch& s, const std::string& sourcePath, const std::string& options) {
    int status = 0;
    std::string out = s.file("assembled.bin");
    std::string log = tool("nasm " + options + " -f bin -o '" + out + "' '" + sourcePath + "'", status, true);
    EXPECT_EQ(status, 0) << log;
    return readFileBytes(out);
}

Bytes storedProgram() {
    Bytes b(PCAT_BOOT_PROGRAM_BYTES);
    copyUnmasked(b.data(), pcatBootProgramMasked, PCAT_BOOT_PROGRAM_BYTES);
    return b;
}

std::string bootInQemu(const Scratch& s, const std::string& image, const std::string& needle,
                       const std::string& biosGeometry) {
    std::string serial = s.file("serial.txt");
    std::remove(serial.c_str());  // what an earlier boot left must not count
    std::string drive = "file=" + image + ",format=raw";
    std::string serialArg = "file:" + serial;
    // Without -nographic: the BIOS would copy the screen output to the
    // serial port as well, doubling the boot program's own copy.
    std::vector<std::string> args = {"timeout", "60", "qemu-system-i386", "-serial", serialArg,
                                     "-monitor", "none", "-net", "none", "-no-reboot", "-display", "none"};
    if (biosGeometry.empty()) {
        args.insert(args.end(), {"-drive", drive});
    } else {
        args.insert(args.end(), {"-drive", drive + ",if=none,id=disk", "-device",
                                 "ide-hd,drive=disk," + biosGeometry + ",bios-chs-trans=none"});
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string log = s.file("qemu.log");
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned != 0) return "";

    std::string shown;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream f(serial, std::ios::binary);
        shown.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (shown.find(needle) != std::string::npos) break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGTERM);  // timeout passes it on to QEMU
        waitpid(pid, &status, 0);
    }
    if (shown.find(needle) == std::string::npos) {
        std::ifstream f(log);
        std::string qemuLog((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << "QEMU said: " << qemuLog;
    }
    return shown;
}

