#include "qemu_boot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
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

namespace {
// One boot's time, from QEMU's start to its end.
const int BOOT_SECONDS = 60;

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}
}  // namespace

QemuMachine::QemuMachine(const Scratch& s, const std::string& image, const QemuOptions& options)
    : serialPath(s.file("serial.txt")), monitorPath(s.file("monitor.sock")), logPath(s.file("qemu.log")) {
    // What an earlier boot in the same directory left must not count.
    std::remove(serialPath.c_str());
    std::remove(monitorPath.c_str());
    std::string drive = "file=" + image + ",format=raw";
    if (!options.diskErrorRules.empty()) {
        std::string rules = s.file("disk-errors.conf");
        std::ofstream(rules) << options.diskErrorRules;
        drive = "driver=raw,file.driver=blkdebug,file.config=" + rules + ",file.image.filename=" + image;
    }
    // Without -nographic: the BIOS would copy the screen output to the
    // serial port as well, doubling the boot program's own copy.
    std::vector<std::string> args = {"timeout", std::to_string(BOOT_SECONDS), "qemu-system-i386",
                                     "-serial", "file:" + serialPath, "-monitor",
                                     "unix:" + monitorPath + ",server,nowait", "-net", "none",
                                     "-display", "none"};
    if (!options.restartOnReset) args.push_back("-no-reboot");
    if (options.biosGeometry.empty()) {
        args.insert(args.end(), {"-drive", drive});
    } else {
        args.insert(args.end(), {"-drive", drive + ",if=none,id=disk", "-device",
                                 "ide-hd,drive=disk," + options.biosGeometry + ",bios-chs-trans=none"});
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(BOOT_SECONDS);
    int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    running = spawned == 0;
}

QemuMachine::~QemuMachine() {
    if (!running) return;
    kill(pid, SIGTERM);  // timeout passes it on to QEMU
    int status = 0;
    waitpid(pid, &status, 0);
}

bool QemuMachine::ended() {
    int status = 0;
    if (running && waitpid(pid, &status, WNOHANG) == pid) running = false;
    return !running;
}

std::string QemuMachine::waitFor(const std::string& needle, int times) {
    std::string shown;
    for (;;) {
        // Whether QEMU had ended is asked before the serial port is read,
        // so that nothing it wrote last is missed.
        bool over = ended() || std::chrono::steady_clock::now() >= deadline;
        shown = fileText(serialPath);
        if (occurrences(shown, needle) >= size_t(times) || over) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    size_t seen = occurrences(shown, needle);
    if (seen < size_t(times)) {
        ADD_FAILURE() << "the serial port showed \"" << needle << "\" " << seen << " of " << times
                      << " times; QEMU said: " << fileText(logPath);
    }
    return shown;
}

bool QemuMachine::monitor(const std::string& command) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (monitorPath.size() >= sizeof address.sun_path) {
        ADD_FAILURE() << "the monitor's socket path is too long: " << monitorPath;
        return false;
    }
    std::memcpy(address.sun_path, monitorPath.c_str(), monitorPath.size() + 1);
    // QEMU makes the socket when it starts: until then there is nothing to
    // connect to.
    int fd = -1;
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The monitor greets with a prompt and gives another one when the
    // command has been carried out.
    std::string line = command + "\n", answer;
    bool answered = false;
    if (fd >= 0 && send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, size_t(n));
            answered = occurrences(answer, "(qemu) ") >= 2;
        }
    }
    if (fd >= 0) close(fd);
    EXPECT_TRUE(answered) << "the monitor did not take \"" << command << "\": " << answer
                          << "; QEMU said: " << fileText(logPath);
    return answered;
}

std::string bootInQemu(const Scratch& s, const std::string& image, const std::string& needle,
                       const std::string& biosGeometry) {
    QemuOptions options;
    options.biosGeometry = biosGeometry;
    QemuMachine machine(s, image, options);
    return machine.waitFor(needle);
}
