#include "host/commit_undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host_files.h"
#include "host/shell_word.h"
#include "machine/sector_backup.h"

namespace machine {

namespace {
constexpr char TEMPORARY_SUFFIX[] = ".tmp";

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool syncDirectoryOf(const std::string& path) {
    int fd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Every directory of the path made, as mkdir -p does.
bool makeDirectories(const std::string& dir) {
    for (size_t at = 1; at != std::string::npos;) {
        at = dir.find('/', at + 1);
        std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Removes a record directory (ours: only its two files and the directory);
// false, leaving the rest, when it holds anything else or a removal fails.
bool removeRecord(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return errno == ENOENT;
    bool ours = true;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != BACKUP_MANIFEST && name != BACKUP_SECTORS) ours = false;
    }
    ::closedir(d);
    if (!ours) {
        errno = ENOTEMPTY;
        return false;
    }
    for (const char* name : {BACKUP_MANIFEST, BACKUP_SECTORS}) {
        std::string file = dir + "/" + name;
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) return false;
    }
    return ::rmdir(dir.c_str()) == 0;
}

// Takes a record away under its temporary name, so that a run killed
// meanwhile leaves no record under the final name without its manifest
// (which would refuse every later run and could not be restored), only a
// temporary one, which the next commit removes.  A temporary record there
// already is an earlier one of the same kind.
bool takeAway(const std::string& dir) {
    const std::string temporary = dir + TEMPORARY_SUFFIX;
    return removeRecord(temporary) && ::rename(dir.c_str(), temporary.c_str()) == 0 && syncDirectoryOf(dir) &&
           removeRecord(temporary);
}

// A record's manifest, to tell the records of one commit (the same bytes).
bool readManifest(const std::string& dir, std::vector<uint8_t>& text) {
    constexpr size_t MANIFEST_LIMIT_BYTES = size_t(1) << 30;
    std::string why;
    return readRegularFile(dir + "/" + BACKUP_MANIFEST, MANIFEST_LIMIT_BYTES, text, why);
}

// One undo record of the whole commit, under its temporary name.
bool writeRecord(const std::string& dir, const std::vector<CommitImage>& images, std::string& error) {
    std::shared_ptr<SectorBackup> record = SectorBackup::create(dir, error);
    if (!record) return false;
    int disk = 0;
    for (const CommitImage& c : images) {
        if (!record->recordImage(c.daua, *c.overlay, error) || !record->recordOverlay(disk, *c.overlay, error))
            return false;
        ++disk;
    }
    return true;
}
}  // namespace

bool undoRecordPath(const std::string& imagePath, std::string& undo, std::string& error) {
    char resolved[PATH_MAX];
    struct stat st;
    if (!::realpath(imagePath.c_str(), resolved) || ::stat(resolved, &st) != 0) {
        error = imagePath + ": " + std::strerror(errno);
        return false;
    }
    std::string path = resolved;
    if (!S_ISBLK(st.st_mode)) {
        undo = path + UNDO_SUFFIX;
        return true;
    }
    // /dev keeps nothing over a restart: a device's record lives in the
    // user's state directory.
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::string dir;
    if (state && state[0] == '/') dir = std::string(state) + "/kukaku";
    else if (home && home[0] == '/') dir = std::string(home) + "/.local/state/kukaku";
    else {
        error = imagePath + ": no place for the undo record of a device (set HOME or XDG_STATE_HOME)";
        return false;
    }
    std::string name = path.substr(1);
    for (char& c : name)
        if (c == '/') c = '_';
    undo = dir + "/" + name + UNDO_SUFFIX;
    return true;
}

bool checkNoUndoRecord(const std::string& imagePath, std::string& error) {
    std::string undo, why;
    if (!undoRecordPath(imagePath, undo, why) || !exists(undo)) return true;
    error = imagePath + ": an --apply run that did not finish left the undo record " + undo +
            ": the image may be written in part; '" + restoreCommand(undo) +
            "' puts back every disk of that run as it was before it (and removes the record)";
    return false;
}

std::string restoreCommand(const std::string& undo) { return "kukaku --restore " + shellWord(undo); }

bool writeUndoRecords(const std::vector<CommitImage>& images, std::vector<std::string>& dirs, std::string& error) {
    dirs.clear();
    std::vector<std::string> made;
    auto giveUp = [&](const std::string& why) {
        error = "cannot make the undo record: " + why;
        for (const std::string& dir : made) removeRecord(dir);
        dirs.clear();
        return false;
    };
    for (const CommitImage& c : images) {
        std::string undo;
        if (!undoRecordPath(c.overlay->path(), undo, error)) return giveUp(error);
        const std::string temporary = undo + TEMPORARY_SUFFIX;
        // Left by a run killed before its first image write or after its
        // last: either way the image is whole.
        if (!removeRecord(temporary)) return giveUp(temporary + ": " + std::strerror(errno));
        if (!makeDirectories(parentOf(undo))) return giveUp(parentOf(undo) + ": " + std::strerror(errno));
        made.push_back(temporary);
        std::string why;
        if (!writeRecord(temporary, images, why)) {
            if (why.rfind("--backup ", 0) == 0) why.erase(0, 9);
            return giveUp(why);
        }
        dirs.push_back(undo);
    }
    // Under their final names only once every one is whole.
    for (size_t i = 0; i < dirs.size(); ++i) {
        if (::rename(made[i].c_str(), dirs[i].c_str()) != 0 || !syncDirectoryOf(dirs[i])) {
            std::string why = dirs[i] + ": " + std::strerror(errno);
            for (size_t j = 0; j < i; ++j) ::rename(dirs[j].c_str(), made[j].c_str());
            return giveUp(why);
        }
    }
    return true;
}

bool removeUndoRecords(const std::vector<std::string>& dirs, std::string& error) {
    for (const std::string& dir : dirs) {
        if (!takeAway(dir)) {
            error = "the images are written, but the undo record " + dir + " could not be removed: " +
                    std::strerror(errno) + "; remove it by hand";
            return false;
        }
    }
    return true;
}

void removeRestoredUndo(const std::string& dir, std::string& report) {
    std::string trimmed = dir;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t suffix = std::strlen(UNDO_SUFFIX);
    if (trimmed.size() <= suffix || trimmed.compare(trimmed.size() - suffix, suffix, UNDO_SUFFIX) != 0) return;
    std::vector<uint8_t> manifest, other;
    BackupManifest m;
    std::string why;
    if (!readManifest(trimmed, manifest) || !readBackupManifest(trimmed, m, why)) return;
    // The other images' records of the same commit hold the same manifest.
    std::vector<std::string> records;
    for (const BackupImage& im : m.images) {
        std::string undo;
        if (undoRecordPath(im.path, undo, why) && readManifest(undo, other) && other == manifest)
            records.push_back(undo);
    }
    // Only a commit's own records, where the commit put them: a --backup
    // directory that merely has such a name is left as it is.
    char resolved[PATH_MAX];
    std::string self = ::realpath(trimmed.c_str(), resolved) ? std::string(resolved) : trimmed;
    bool listed = false;
    for (const std::string& r : records) listed = listed || r == self;
    if (!listed) return;
    for (const std::string& r : records) {
        if (takeAway(r))
            report += r + ": the undo record is removed\n";
        else
            report += r + ": the undo record could not be removed (" + std::strerror(errno) + "); remove it by hand\n";
    }
}

HeldSignals::HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &saved_);
}

HeldSignals::~HeldSignals() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

int HeldSignals::arrived() {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    int first = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if (!sigismember(&pending, sig) || sigismember(&saved_, sig)) continue;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        struct timespec now = {0, 0};
        ::sigtimedwait(&one, nullptr, &now);
        if (!first) first = sig;
    }
    return first;
}

}  // namespace machine
