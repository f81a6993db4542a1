// QEMU boots of our disk images, and the pieces the boot tests share: nasm
// and the PC/AT boot program as KUKAKU stores it.
#pragma once
#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "run_kukaku.h"

// nasm's flat binary of the source (options such as "-DNAME" before it).
std::vector<uint8_t> assemble(const Scratch& s, const std::string& sourcePath, const std::string& options = "");

// Our PC/AT boot program as KUKAKU writes it (unmasked).
std::vector<uint8_t> storedProgram();

// What a QEMU boot is given beside the image.
struct QemuOptions {
    // "cyls=..,heads=..,secs=.." for the BIOS, untranslated; empty: the
    // geometry QEMU guesses.
    std::string biosGeometry;
    // blkdebug rules the disk's reads go through (an [inject-error] section
    // for a failing sector, say); empty: a plain disk.
    std::string diskErrorRules;
    // A reset (Ctrl-Alt-Del, a triple fault) restarts the machine; without
    // it a reset ends QEMU.
    bool restartOnReset = false;
};

// A QEMU machine booting an image, with its serial port in a file and its
// monitor on a unix socket, both in the scratch directory; it is ended when
// it goes out of scope, and after 60 seconds at the latest.
class QemuMachine {
public:
    QemuMachine(const Scratch& s, const std::string& image, const QemuOptions& options = QemuOptions());
    ~QemuMachine();
    QemuMachine(const QemuMachine&) = delete;
    QemuMachine& operator=(const QemuMachine&) = delete;

    // Waits until the serial port has shown the needle `times` times, QEMU
    // has ended or the 60 seconds are up; returns what the serial port has
    // shown.  Falling short is a test failure that quotes QEMU's own output.
    std::string waitFor(const std::string& needle, int times = 1);
    // Gives the monitor one command ("sendkey ctrl-alt-delete") and waits
    // for its prompt to come back; false, and a test failure, when the
    // monitor did not answer.
    bool monitor(const std::string& command);

private:
    bool ended();
    std::string serialPath, monitorPath, logPath;
    std::chrono::steady_clock::time_point deadline;
    pid_t pid = -1;
    bool running = false;
};

// Boots the image in QEMU until the serial port has shown the needle or 60
// seconds have passed; returns what the serial port showed.  The BIOS sees
// the disk with the geometry QEMU guesses, or with `biosGeometry`
// ("cyls=..,heads=..,secs=..") untranslated.
std::string bootInQemu(const Scratch& s, const std::string& image, const std::string& needle,
                       const std::string& biosGeometry = "");
