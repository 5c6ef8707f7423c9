#pragma once
// shell32 and the loader: functions that Part code looks up by name before calling them.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win_types.h"

namespace win {

// A loaded system library (0 when it cannot be loaded).
HMODULE LoadLibraryW(const std::string& name);
BOOL FreeLibrary(HMODULE module);
// The address of an exported function, or null (ERROR_PROC_NOT_FOUND).
void* GetProcAddress(HMODULE module, const std::string& name);

// The signatures of the shell32 functions reached through GetProcAddress.
using IsUserAnAdminFn = BOOL (*)();
using SetCurrentProcessExplicitAppUserModelIDFn = LONG (*)(const std::u16string& id);

// The shell's action for a file or address (`verb` empty: the default action, what a double
// click starts). Returns a value above 32 on success, as Windows does.
inline constexpr int SW_SHOWNORMAL = 1;
std::intptr_t ShellExecuteW(std::uintptr_t owner, const std::string& verb, const std::string& file,
                            const std::string& parameters, const std::string& directory, int show);
// Tests replace the desktop's opener by a recorder: it receives (verb, file) and its answer
// stands for the opener's success. An empty function restores the desktop's opener.
void set_shell_recorder(std::function<bool(const std::string& verb, const std::string& file)> recorder);

// The application user model ID that the process set (empty when none).
std::u16string current_app_user_model_id();

}  // namespace win
