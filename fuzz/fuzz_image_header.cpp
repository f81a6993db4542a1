// The image-header parsers over any file: HDI, NHD and THD headers (and a
// raw file without geometry) are either refused with a reason or give a
// geometry the machine accepts and a data area that lies inside the file;
// a file whose name says raw is opened as the format its header shows.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz/fuzz_machine.h"
#include "machine/disk_image.h"

namespace {
void check(machine::ImageFormat format, const uint8_t* data, size_t size, uint64_t fileSize) {
    machine::Geometry g;
    uint64_t offset = 0;
    std::string error;
    if (!machine::parseHeader(format, data, size, fileSize, g, offset, error)) {
        CHECK(!error.empty());
        return;
    }
    std::string why;
    CHECK(machine::checkGeometry(g, why));
    CHECK(offset + g.dataBytes() <= fileSize);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const machine::ImageFormat formats[] = {machine::ImageFormat::Hdi, machine::ImageFormat::Nhd,
                                            machine::ImageFormat::Thd, machine::ImageFormat::Raw};
    machine::ImageFormat format = formats[data[0] % 4];
    const uint8_t* file = data + 1;
    size_t fileBytes = size - 1;

    // The header alone, as given and as the start of a file that goes on
    // far beyond it.
    check(format, file, fileBytes, fileBytes);
    check(format, file, fileBytes, uint64_t(1) << 40);

    // The same bytes as a file on the host, opened the way --disk opens it.
    std::string path = fuzz::scratchDirectory() + "/header.img";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || (fileBytes && ::write(fd, file, fileBytes) != ssize_t(fileBytes))) std::abort();
    ::close(fd);
    std::string error;
    // A raw format as a file name gives it, half the time: the header the
    // bytes open with, if any, decides.
    bool byName = format == machine::ImageFormat::Raw && (data[0] & 4);
    std::unique_ptr<machine::DiskImage> image = machine::DiskImage::open(
        path, format, true, nullptr, error, byName ? machine::FormatOrigin::FileName : machine::FormatOrigin::Given);
    if (image && byName) {
        size_t probed = fileBytes < machine::HEADER_PROBE_BYTES ? fileBytes : machine::HEADER_PROBE_BYTES;
        CHECK(image->format() == machine::headerFormat(file, probed, fileBytes));
    }
    if (image) {
        std::string why;
        CHECK(machine::checkGeometry(image->geometry(), why));
        CHECK(image->dataOffset() + image->geometry().dataBytes() <= fileBytes);
        uint8_t sector[4096];
        CHECK(image->read(0, sector, image->geometry().sectorSize));
    } else if (error.find(path) == std::string::npos) {
        CHECK(false);  // every refusal names the file
    }
    return 0;
}
