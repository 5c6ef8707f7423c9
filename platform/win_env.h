#pragma once
// The environment and the fixed places of the system: the program's own executable and
// folder, and the fixed locations of the outside programs the program starts. Those are
// never looked up through the search path or the working folder.
#include <optional>
#include <string>

#include "platform/win_types.h"

namespace win {

// The value of an environment variable. The Windows variables that the program reads
// (LOCALAPPDATA, APPDATA, TEMP, TMP, USERPROFILE, USERNAME) are answered from their
// nearest host equivalents when the real environment does not set them.
std::optional<std::string> env(const std::string& name);

// The program's own executable (the file that worker processes are started from) and
// its folder. Tests point these at the built program.
std::string program_path();
std::string program_dir();
void set_program_path(const std::string& path);

// The full path of an outside program at its fixed system location ("powershell",
// "powercfg", "sc", "nvidia-smi", "MdSched.exe"), or "" when it is not installed there (also
// when the profile's "program_locations" installs it elsewhere).
std::string system_program(const std::string& name);

// The full path of the program installed at the fixed Windows location `windows_path`
// (such as "C:\Windows\System32\nvidia-smi.exe", compared without regard to case), or ""
// when nothing is installed there. Only existence is tested.
//
// Here the known locations map into the stand-in folder: the NVIDIA tool in System32 and in
// the older drivers' folder "C:\Program Files\NVIDIA Corporation\NVSMI". A program sits
// in its System32 location unless the profile's machine.json "program_locations" names
// another (program name -> Windows path), as on a machine with an older driver.
std::string program_at(const std::string& windows_path);

// The folder that holds the stand-in system programs on this platform.
std::string sysbin_dir();

// The system folder (C:\Windows\System32) into `buffer` of `size` characters with its
// terminating zero; returns its length without the zero, or, when the buffer is too small,
// the size needed with the zero. Its programs are found at their places here (the stand-in
// folder above) when the shell opens them.
DWORD GetSystemDirectoryW(char16_t* buffer, DWORD size);

}  // namespace win
