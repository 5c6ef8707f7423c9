/*
 * Answers short path queries from the profile's "short_paths" table first, and otherwise gives an
 * existing path back unchanged as its own short form. The result goes through the Windows two-step
 * buffer protocol, in which a caller may first ask for the size.
 */
#include <filesystem>
#include <optional>
#include <string>

#include <QString>

#include "platform/win_paths.h"
#include "sim/vesk_sim.h"

namespace win {

DWORD GetShortPathNameW(const char16_t* long_path, char16_t* buffer, DWORD size) {
    if (!long_path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    QString path = QString::fromUtf16(long_path);
    std::optional<QString> found;
    Rec table = sim::flag("short_paths");
    if (table.is_object()) {
        for (auto it = table.begin(); it != table.end(); ++it) {
            // Keys match without regard to case, and a path found here need not exist on the host.
            if (it.value().is_string() &&
                QString::fromStdString(it.key()).compare(path, Qt::CaseInsensitive) == 0) {
                found = QString::fromStdString(it.value().get<std::string>());
                break;
            }
        }
    }
    if (!found) {
        std::error_code ec;
        // The error_code overload keeps exists from throwing; a lookup that fails counts as not
        // found.
        if (path.isEmpty() || !std::filesystem::exists(path.toStdString(), ec)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        found = path;
    }
    std::u16string out = found->toStdU16String();
    DWORD need = static_cast<DWORD>(out.size());
    // The two results differ by the terminator: for 8 characters, a size of 8 or less returns 9,
    // the size to allocate, while a size of 9 copies the text and returns 8.
    if (!buffer || size <= need) {
        SetLastError(ERROR_SUCCESS);
        return need + 1;
    }
    out.copy(buffer, out.size());
    buffer[out.size()] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return need;
}

}  // namespace win
