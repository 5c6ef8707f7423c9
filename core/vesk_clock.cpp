/*
 * Serves the time from one replaceable function shared behind a mutex, or from the system clock
 * while that function is empty.
 */
#include "core/vesk_clock.h"

#include <mutex>

namespace vesk_clock {

namespace {
std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::function<QDateTime()>& source() {
    static std::function<QDateTime()> s;
    return s;
}
}  // namespace

QDateTime now() {
    std::function<QDateTime()> s;
    {
        // Copied under the lock but called after its release, so a source that itself calls
        // set_source cannot deadlock.
        std::lock_guard<std::mutex> g(lock());
        s = source();
    }
    return s ? s() : QDateTime::currentDateTime();
}

void set_source(std::function<QDateTime()> s) {
    std::lock_guard<std::mutex> g(lock());
    source() = std::move(s);
}

void set_fixed(const QDateTime& at) {
    set_source([at] { return at; });
}

}  // namespace vesk_clock
