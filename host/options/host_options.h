// The host command line: machine options, then the program's command tail.
#pragma once
#include <string>
#include <vector>

#include "machine/machine.h"

namespace machine {

// --disk DAUA=PATH[,ro][,format=F]
struct DiskOption {
    uint8_t daua = 0;
    std::string path;
    bool readOnly = false;
    bool formatGiven = false;  // else by the file name's extension
    ImageFormat format = ImageFormat::Raw;
};

// The host programs.  kukaku takes every option and a command tail; pc98
// the same but --exe, the first word of its tail naming the executable;
// sonae only the options that concern the files of its directory, the
// console and the machine's memory and version, and no command tail.
enum class HostProgram { Kukaku, Sonae, Pc98 };
const char* hostProgramName(HostProgram program);

// --geometry DAUA=C/H/S/LEN, for a raw image.
struct RawGeometryOption {
    uint8_t daua = 0;
    Geometry geometry;
};

struct HostOptions {
    HostProgram program = HostProgram::Kukaku;  // whose command line, for the messages
    MachineConfig config;
    std::vector<DiskOption> disks;          // in command-line order
    std::vector<RawGeometryOption> geometries;
    int bootDaua = -1;                      // --boot; -1: the first --disk
    // pc98 --boot without a program: the machine starts from the fixed
    // disk at bootDaua as the BIOS does, its first bytes loaded to
    // bootLoadSegment:0000 (--boot-load SEG[,BYTES]; bytes 0 = one sector).
    bool bootFromDisk = false;
    bool bootLoadGiven = false;
    uint16_t bootLoadSegment = 0x1FE0;
    uint32_t bootLoadBytes = 0;
    std::vector<DiskFault> faults;          // --fail
    std::vector<FileFault> fileFaults;      // --fail-file
    bool dosDrivesGiven = false;            // --dos-drives: the letters as listed
    std::vector<uint8_t> dosDrives;
    std::string newImagePath;               // --new-image, with --geometry C/H/S/LEN or --size
    bool newImageGeometryGiven = false;
    Geometry newImageGeometry;
    bool newImageSizeGiven = false;         // --size; --geometry wins over it
    ImageSize newImageSize;
    std::string scriptPath;  // --script: headless, keys from this file
    std::string screenPath;  // --screen: screen dump at exit
    std::string tracePath;   // --trace: machine events
    std::string exePath;     // --exe: the KUKAKU.EXE to take boot code and settings from
    std::string bootCode;    // --boot-code open|FILE: the boot code of a donor file instead
    std::string backupDir;   // --backup: the old contents of every sector the run writes
    std::string restoreDir;  // --restore: put a backup's sectors back and end
    std::vector<std::string> tailWords;  // the command tail word by word, as given
    // Host tasks of kukaku: each runs instead of the program and ends.
    bool list = false;       // --list: print the attached drives and their partitions
    bool json = false;       // --json: --list as JSON
    bool disksFromPaths = false;  // --list's disks are the image paths after the options
    std::string applyPath;   // --apply FILE ("-": standard input): carry out a description
    bool convert = false;    // --convert IN OUT: copy an image into another format
    DiskOption convertIn, convertOut;  // their daua is unused; the format by extension or format=F
    uint64_t exitBeforeWrite = 0;  // --exit-before-write N: end as a kill would, before the N-th host write
    bool quiet = false;      // --quiet: no terminal bell for the beeper
    bool help = false;
    bool version = false;
};

// The options, one row each (kukaku, sonae and pc98 share the table):
// the parser, the refusals and the --help texts are made from it.
enum class OptionId : uint8_t {
    Machine, DosVersion, Memory, NoDosMap, Disk, Geometry, Boot, BootLoad, DosDrives, Fail, Clock, Dir,
    FailFile, ExitBeforeWrite, NewImage, Size, Backup, Restore, List, Json, Apply, Convert, Script,
    Screen, Trace, Exe, BootCode, Quiet, Help, Version,
};
// The words an option takes after it; OptionalDaua: the next word when
// it is a DA/UA in two hex digits.
enum class OptionValues : uint8_t { None, One, Two, OptionalDaua };
// kukaku's runs of their own, each instead of the program.
enum : unsigned {
    RUN_LIST = 1u << 0,
    RUN_APPLY = 1u << 1,
    RUN_CONVERT = 1u << 2,
    RUN_NEW_IMAGE = 1u << 3,
    RUN_RESTORE = 1u << 4,
};
struct OptionRow {
    OptionId id;
    const char* name;
    const char* argument;  // the value on the --help line (one line a form), nullptr: none
    OptionValues values;
    unsigned programs;     // hostProgramBit of each program that takes it
    unsigned run;          // the RUN_* it starts, or 0
    unsigned without;      // the RUN_* it does not go with
    const char* help;      // its --help lines; nullptr: on the line of the row before
};
extern const OptionRow HOST_OPTIONS[];
extern const size_t HOST_OPTION_COUNT;
unsigned hostProgramBit(HostProgram program);

// Parses argv (without the program name) for one of the programs.  Options
// may come after the operands, as getopt_long takes them, but never after
// --; pc98's first operand is the program, and the words after it are its
// own command tail.  Returns false with a message naming the option for an
// unknown or malformed option, an option that program does not take or
// one that does not go with the run; and for any word at all that is no
// option of sonae's.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error, HostProgram program = HostProgram::Kukaku);

// --help: the program's options; and the paragraph on its exit statuses,
// which ends the help.
std::string hostUsage(HostProgram program);
std::string hostExitStatusHelp(HostProgram program);

// Opens the images of the --disk options and attaches them, sets the boot
// device, the faults and the DOS drive map; with --backup, makes the backup
// and records every writable image in it.  False with a message when an
// image cannot be used: it is unreadable or malformed, another run has it
// open (locked), or two DA/UAs name the same file; or when the backup
// cannot be made.  An image whose name says raw but whose header says
// otherwise is opened as its header says, with a note on standard error.  With overlays, each image is attached under an overlay
// (DiskImage::overlay): the run's writes stay in memory until the caller
// commits them, and the backup records what the commit writes.
bool setUpDisks(Machine& machine, const HostOptions& options, std::string& error, bool overlays = false);

// --new-image: makes the blank image; report says what was made.
bool makeNewImage(const HostOptions& options, std::string& report, std::string& error);

// The refusal of an option's name where an image file is expected (an
// option put after --convert's IN or OUT, or among --list's paths); usage
// is the form in question, such as "--convert IN OUT".
std::string optionTakenForImage(const std::string& usage, const std::string& word);

// value in upper-case hexadecimal, at least digits digits (DA/UA, IDs,
// layout kinds, signatures in the host's messages and listings).
std::string hexDigits(unsigned long value, int digits);


// IN[,format=F] or OUT[,format=F] of --convert, as --disk reads its path;
// ,ro is refused, and so is an unknown ",WORD" at the end of an IN
// (mustExist) that names no file.
bool parseImagePath(const std::string& text, bool mustExist, DiskOption& image, std::string& error);

}  // namespace machine
