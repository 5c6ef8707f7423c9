#pragma once
// Handles. Every object that a platform call opens (a file, a device, a registry key, a
// library) is entered in one table that counts opens and closes, so tests can show that
// nothing a reader opened stays open.
#include <cstddef>
#include <memory>

#include "platform/win_types.h"

namespace win {

// The state behind one handle; each family derives its own.
struct HandleObject {
    virtual ~HandleObject() = default;
};

// Enters `obj` in the table and returns its new handle.
HANDLE register_handle(std::shared_ptr<HandleObject> obj);
// The object behind `h`, or null (last error ERROR_INVALID_HANDLE) when `h` is not open.
std::shared_ptr<HandleObject> handle_object(HANDLE h);
template <class T>
std::shared_ptr<T> handle_as(HANDLE h) {
    return std::dynamic_pointer_cast<T>(handle_object(h));
}
// Closes `h`: false with ERROR_INVALID_HANDLE when it is not open.
BOOL CloseHandle(HANDLE h);

struct HandleCounts {
    std::size_t opened = 0;
    std::size_t closed = 0;
    std::size_t open() const { return opened - closed; }
};
HandleCounts handle_counts();

}  // namespace win
