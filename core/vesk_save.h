#pragma once
// The one safe save: a file that the program writes in place of an older one (the settings,
// a saved report, the Desktop copy, the log trim) is written to a new file beside it, which
// takes the old one's place only when every write, the flush and the file's own state
// showed no error. A failure leaves the old file as it was and says why.
#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace vesk_save {

// Replaces the file at `path` by `bytes` (written as they are). Nothing on success; else
// the system's reason ("No space left on device"), and the file at `path` is untouched.
std::optional<std::string> save_file(const QString& path, std::string_view bytes);
std::optional<std::string> save_file(const std::string& path, std::string_view bytes);

}  // namespace vesk_save

namespace vsave = vesk_save;
