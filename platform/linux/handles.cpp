#include <map>
#include <mutex>

#include "platform/win_handles.h"
#include "platform/win_types.h"

namespace win {

namespace {
thread_local DWORD t_last_error = 0;

struct Table {
    std::mutex lock;
    std::map<HANDLE, std::shared_ptr<HandleObject>> objects;
    HANDLE next = 0x100;
    HandleCounts counts;
};
Table& table() {
    static Table t;
    return t;
}
}  // namespace

DWORD GetLastError() {
    return t_last_error;
}
void SetLastError(DWORD code) {
    t_last_error = code;
}

HANDLE register_handle(std::shared_ptr<HandleObject> obj) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    HANDLE h = t.next;
    t.next += 4;
    t.objects[h] = std::move(obj);
    ++t.counts.opened;
    return h;
}

std::shared_ptr<HandleObject> handle_object(HANDLE h) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(h);
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

BOOL CloseHandle(HANDLE h) {
    std::shared_ptr<HandleObject> obj;  // destroyed outside the lock
    Table& t = table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.objects.find(h);
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        obj = std::move(it->second);
        t.objects.erase(it);
        ++t.counts.closed;
    }
    return 1;
}

HandleCounts handle_counts() {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.counts;
}

}  // namespace win
