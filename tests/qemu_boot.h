// QEMU boots of our disk images, and the pieces the boot tests share: a
// scratch directory, nasm, and the PC/AT boot program as KUKAKU stores it.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "run_kukaku.h"

struct Scratch {
    std::string dir = scratchDir();
    std::string file(const std::string& name) const { return dir + "/" + name; }
    ~Scratch();
};

// nasm's flat binary of the source (options such as "-DNAME" before it).
std::vector<uint8_t> assemble(const Scratch& s, const std::string& sourcePath, const std::string& options = "");

// Our PC/AT boot program as KUKAKU writes it (unmasked).
std::vector<uint8_t> storedProgram();

// Boots the image in QEMU until the serial port has shown the needle or 60
// seconds have passed; returns what the serial port showed.  The BIOS sees
// the disk with the geometry QEMU guesses, or with `biosGeometry`
// ("cyls=..,heads=..,secs=..") untranslated.
std::string bootInQemu(const Scratch& s, const std::string& image, const std::string& needle,
                       const std::string& biosGeometry = "");
