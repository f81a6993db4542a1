// Files the host programs read whole before the machine starts: the
// program image, an MS-DOS executable, a key script, a description.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace machine {

// Reads a regular file from its start, at most limit bytes (a caller that
// passes one byte more than it accepts can tell a longer file).  The open
// never waits: a FIFO, a directory or a device is refused, not read.  False
// with the reason, such as "No such file or directory" or "a directory,
// not a file".
bool readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>& out, std::string& why);

// Whether the path names a regular file (through symbolic links), looked at
// without opening it; false with the reason as above.
bool isRegularFile(const std::string& path, std::string& why);

// What keeps a file of this mode from being read as one; null for a
// regular file.
inline const char* notRegular(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a directory, not a file";
    if (S_ISFIFO(mode)) return "a FIFO, not a file";
    return "not a regular file";
}

inline bool isRegularFile(const std::string& path, std::string& why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    const char* fault = notRegular(st.st_mode);
    if (fault) why = fault;
    return !fault;
}

inline bool readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>& out, std::string& why) {
    out.clear();
    // O_NONBLOCK: opening a FIFO that no one writes would otherwise wait
    // for a writer; a regular file reads the same either way.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (const char* fault = notRegular(st.st_mode)) {
        why = fault;
        ::close(fd);
        return false;
    }
    uint8_t buffer[4096];
    while (out.size() < limit) {
        size_t want = limit - out.size() < sizeof buffer ? limit - out.size() : sizeof buffer;
        ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

// Reads an open descriptor (a file, a pipe, a terminal) to its end, but no
// more than limit bytes: a caller that passes one byte more than it
// accepts can tell a longer input.  Returns 0, or the errno of the read
// that failed.
inline int readToEnd(int fd, size_t limit, std::string& out) {
    out.clear();
    char buffer[4096];
    while (out.size() < limit) {
        size_t want = limit - out.size() < sizeof buffer ? limit - out.size() : sizeof buffer;
        ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        out.append(buffer, size_t(n));
    }
    return 0;
}

}  // namespace machine
