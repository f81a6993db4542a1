// The undo records of --apply's commit, and the signals held while it runs.
//
// Before the first write of a commit, each image the commit changes gets
// an undo record: a --backup directory (machine/sector_backup.h) holding
// the old and the new contents of every sector the commit writes, on every
// image of the commit, so that `kukaku --restore` of any one of them puts
// all of them back.  It is IMAGE.kukaku-undo beside the image (for a block
// device, DEVICE-PATH.kukaku-undo with its slashes as underscores under
// $XDG_STATE_HOME/kukaku, else ~/.local/state/kukaku), made under the name
// with ".tmp" after it and renamed once it is whole and on the host's
// storage.  It is taken away again (renamed back to the temporary name,
// then removed) only when every image is written and synced, so a record
// under the final name means a commit that may not have finished.  A
// temporary one is left only by a run killed while the images were
// untouched or already whole (--restore takes the records away the same
// way); the next commit removes it.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/disk_image.h"

namespace machine {

constexpr char UNDO_SUFFIX[] = ".kukaku-undo";

// The undo record's directory for an image path; false with the reason
// when the image cannot be resolved or no place for it is known.
bool undoRecordPath(const std::string& imagePath, std::string& undo, std::string& error);

// The refusal of a writing run on an image whose undo record is there:
// false with the message naming the record and the --restore command.  A
// run that only reads the image says the same as a warning.
bool checkNoUndoRecord(const std::string& imagePath, std::string& error);

// The command that puts back the disks of an undo record, ready to paste
// into a shell.
std::string restoreCommand(const std::string& undo);

struct CommitImage {
    uint8_t daua;
    DiskImage* overlay;
};

// The undo records of a commit, one for each image the commit changes;
// dirs gets their paths.  False with the reason, leaving none behind.
bool writeUndoRecords(const std::vector<CommitImage>& images, std::vector<std::string>& dirs,
                      std::string& error);
// Takes them away after the commit; false with the reason.
bool removeUndoRecords(const std::vector<std::string>& dirs, std::string& error);

// After --restore DIR of an undo record (DIR is where a commit puts the
// record of one of the images its manifest names): removes it and the
// other images' records of the same commit; report gets a line for each.
// Any other DIR is left as it is.
void removeRestoredUndo(const std::string& dir, std::string& report);

// SIGINT, SIGTERM and SIGHUP held from construction to destruction.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    // The first of them that arrived meanwhile, taken (0 when none did).
    int arrived();

private:
    sigset_t saved_;  // the signal mask before
};

}  // namespace machine
