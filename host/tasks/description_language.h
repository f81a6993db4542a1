// The description kukaku --apply carries out: one command a line, the
// same commands the disk command loop offers, with their answers given on
// the line instead of asked.
//
//   drive DAUA                 the attached drive the lines after it change
//                              (hex, 80 or A0h; default the first drive)
//   init pc98|pcat|unused [force]
//                              initialise the whole volume in that form;
//                              without force only a disk that holds
//                              nothing (blank, or an empty table)
//   create SIZE [fs=fat16|fat32|ntfs] [name=NAME] [start=CYLINDER] [force]
//                              force: even where the new partition's first
//                              sectors hold a file system
//                              SIZE: N (MiB), NMiB, NMB, NM, NGiB, NGB, NG,
//                              P% of the whole disk, or rest (the free block);
//                              a size that whole allocation units would make
//                              smaller is refused (P% and rest are rounded
//                              down to units as the size question does), and
//                              fs=fat16 where the size makes FAT12 or FAT32
//                              (RAW) is refused
//   release N                  N: the number the partition list shows
//   active N [off] | bootable N [off]
//   rename N NAME | fsid N HEX | signature HEX
//   ipl                        the IPL and boot menu, or the PC/AT boot code
//
// '#' starts a comment outside quotes; blank lines are allowed; a word in
// double quotes may hold blanks ("name=MY DATA" or name="MY DATA"), and
// inside the quotes \" stands for a quote and \\ for a backslash.  The
// text is UTF-8 (a byte-order mark in front is skipped); names become
// Shift-JIS.  Parsing checks only the form of each line; whether the
// drive allows the command is the run's to find out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

enum class StepKind { Drive, Init, Create, Release, Active, Bootable, Rename, FileSystemId, Signature, Ipl };
enum class InitForm { Pc98, Pcat, Unused };
enum class SizeKind { Mebibytes, PercentOfDisk, RestOfBlock };
enum class FileSystemAnswer { Unasked, Fat16, Fat32, Ntfs };

struct DescriptionStep {
    int line = 0;  // in the file, from 1
    StepKind kind = StepKind::Ipl;
    uint8_t daua = 0;                          // drive
    InitForm form = InitForm::Pc98;            // init
    SizeKind sizeKind = SizeKind::RestOfBlock; // create
    uint32_t size = 0;                         // MiB or percent
    FileSystemAnswer fileSystem = FileSystemAnswer::Unasked;
    bool nameGiven = false;                    // create; rename always has one
    std::string name;                          // Shift-JIS, at most 16 bytes; empty: the default name
    bool startGiven = false;
    uint32_t startCylinder = 0;
    uint16_t partition = 0;                    // release, active, bootable, rename, fsid
    bool on = true;                            // active, bootable: false with "off"
    bool force = false;                        // init, create: over what the disk holds
    uint32_t value = 0;                        // fsid, signature
};

// The word that lets init and create go over what a disk holds.
constexpr const char* FORCE_WORD = "force";

// The longest name a partition takes, in Shift-JIS bytes.
constexpr size_t DESCRIPTION_NAME_BYTES = 16;

// Every line of the text; false at the first malformed one, with its
// number and the reason.
bool parseDescription(const std::string& text, std::vector<DescriptionStep>& steps, int& errorLine,
                      std::string& error);

}  // namespace machine
