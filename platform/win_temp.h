#pragma once
// This process's temporary files in the temporary-files folder (TEMP) that outside programs
// or long tests write: the battery report, the drive speed test's file. Each is named by
// its kind: the kind's prefix, this process's id in decimal and the kind's suffix.
//
// A file is removed as soon as its work ends. A file still in use when the program closes
// (an outside program that still runs holds it) is removed at the close; and since a
// program that was killed leaves its files behind, the next start sweeps away every file of
// a kind whose process id is no running process.
#include <string>

namespace win {

struct TempKind {
    const char* prefix;  // "vesk_battery_"
    const char* suffix;  // ".xml"
};

// TEMP\<prefix><this process's id><suffix>; the file is listed for removal at the close.
std::string own_temp_path(const TempKind& kind);
// Removes the file now (a missing file is fine) and takes it off the list. Never fails.
void drop_temp_file(const std::string& path);
// At the close: removes every listed file that is still there; the number removed.
int remove_own_temp_files();
// At the start: removes the files of `kind` in TEMP whose process id (the decimal digits
// between prefix and suffix) is no running process; the number removed. Files of this
// process and of other running processes, and every other name, are left alone.
int sweep_stale_temp_files(const TempKind& kind);

}  // namespace win
