// kukaku --boot-code: the IPL and boot menu of a donor file put into the
// program's own boot-code area, as SONAE would put them into KUKAKU.EXE,
// so that the IPL command and --apply's `ipl` write them.
#pragma once
#include <string>

namespace machine {

// "open", or the path of a donor file.
//
// "open" is OPENBOOT.BIN as the build made it, compiled into kukaku.  A
// file is HDFORMAT.EXE, DISKINIT.EXE, FREEBSD.MBR or OPENBOOT.BIN by its
// name in any case; a file of another name by its content: OPENBOOT.BIN's
// head, else an MZ executable is HDFORMAT.EXE when an IPL head lies past
// its first 32768 bytes and DISKINIT.EXE otherwise, else FREEBSD.MBR.
//
// SONAE's own steps carry it out on a machine of their own: the donor read
// as SONAE reads its kind, the IPL and the boot menu taken out of it, the
// version rule of the other makers' menus, and the program's boot-code
// area (bootCodeArea, as the program image gave it) patched.  No question
// is asked: the menu keeps the donor's disk numbering, the display
// settings and setupCount stay as they are.
//
// False with the reason when the file cannot be read, or with SONAE's own
// message (UTF-8) when SONAE would refuse the donor or finds no slots in
// the boot-code area; nothing is changed then.  On success, warnings holds
// what SONAE warns of on a donor it takes (a menu version other than 2.70,
// a FREEBSD.MBR without an IPL, whose IPL template then stays), else "".
bool applyBootCodeOption(const std::string& value, std::string& warnings, std::string& error);

}  // namespace machine
