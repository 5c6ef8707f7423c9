#pragma once
// shell32 and the loader: functions that Part code looks up by name before calling them.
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

// The application user model ID that the process set (empty when none).
std::u16string current_app_user_model_id();

}  // namespace win
