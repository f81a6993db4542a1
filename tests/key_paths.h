// The keystrokes that lead through the program's lists and bars to each
// command, for the tests that drive the real program with a key script.
// Each path is named after the command it reaches; unless its comment says
// otherwise it starts at the drive list and ends with a blank, so that the
// answers that follow can be appended.
//
// Where the highlight starts: on the first drive in the drive list, on the
// second item of every bar (" 領域確保 " in the top bar, "アクティブ切替"
// in the state bar, "ﾌｫｰﾏｯﾄ形式初期化" in the volume bar, the PC-98 form in
// the form bar), and on the first line of the partition and free-block lists.
#pragma once
#include <string>

namespace key_path {

// Choose the first drive: its partition list and the top bar follow.
inline const std::string FIRST_DRIVE = "ENTER ";

// " 装置選択に戻る ": back to the drive list; the pause follows.
inline const std::string BACK_TO_DRIVES = FIRST_DRIVE + "LEFT ENTER ";

// " 領域確保 ": the free-block list of the first drive.
inline const std::string FREE_BLOCKS = FIRST_DRIVE + "ENTER ";
// Allocate in the first free block: the size question follows.
inline const std::string ALLOCATE = FREE_BLOCKS + "ENTER ";
// " 領域解放 ": the list of partitions to release.
inline const std::string RELEASE = FIRST_DRIVE + "RIGHT ENTER ";

// " 領域状態変更 ": the state bar.
inline const std::string STATE_BAR = FIRST_DRIVE + "RIGHT RIGHT ENTER ";
// "アクティブ切替": toggle a partition's active flag.
inline const std::string TOGGLE_ACTIVE = STATE_BAR + "ENTER ";
// "ブート可切替": toggle a partition's bootable flag (PC-98 only).
inline const std::string TOGGLE_BOOTABLE = STATE_BAR + "RIGHT ENTER ";
// "領域名変更": rename a partition (PC-98 only).
inline const std::string RENAME = STATE_BAR + "RIGHT RIGHT ENTER ";
// "FSIDの直接変更": change a partition's file-system ID (PC-98 only).
inline const std::string CHANGE_FSID = STATE_BAR + "RIGHT RIGHT RIGHT ENTER ";

// " ボリウム管理 ": the volume bar.
inline const std::string VOLUME_BAR = FIRST_DRIVE + "RIGHT RIGHT RIGHT ENTER ";
// "IPL･起動ﾒﾆｭｰ更新": write the IPL and the boot menu, or the PC/AT boot code.
inline const std::string WRITE_IPL = VOLUME_BAR + "LEFT ENTER ";
// "ﾌｫｰﾏｯﾄ形式初期化": initialise the volume; the form bar follows.
inline const std::string INITIALISE = VOLUME_BAR + "ENTER ";
// "ﾃﾞｨｽｸ署名変更": set or delete the disk signature.
inline const std::string CHANGE_SIGNATURE = VOLUME_BAR + "RIGHT ENTER ";

// In the form bar: the form to initialise the volume in; the yes/no
// question follows.
inline const std::string FORM_PC98 = "ENTER ";
inline const std::string FORM_PCAT = "LEFT ENTER ";
inline const std::string FORM_UNUSED = "RIGHT ENTER ";

// After a command that pauses: the drive list again, the first drive, and
// ESC at its top bar.
inline const std::string CHOOSE_AGAIN = " SPACE ENTER ESC";

// The same path when the command bars came back for the same drive (after
// an allocation or a confirmed release): without choosing the drive.
inline std::string atBars(const std::string& path) { return path.substr(FIRST_DRIVE.size()); }

}  // namespace key_path
