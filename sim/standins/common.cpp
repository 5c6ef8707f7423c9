#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/vesk_record.h"
#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

namespace {
void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace

void put_out(const std::string& bytes) {
    write_all(1, bytes);
}
void put_err(const std::string& bytes) {
    write_all(2, bytes);
}

void pause_for(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string answer_bytes(const Rec& answer, const std::string& folder) {
    const Rec* a = &answer;
    if (rec::get(*a, "text").is_string()) return rec::str(rec::get(*a, "text"));
    if (rec::get(*a, "hex").is_string()) return sim::hex_bytes(rec::str(rec::get(*a, "hex")));
    if (!rec::get(*a, "json").is_null()) return rec::get(*a, "json").dump();
    if (rec::get(*a, "file").is_string()) {
        std::string rel =
            folder.empty() ? rec::str(rec::get(*a, "file")) : folder + "/" + rec::str(rec::get(*a, "file"));
        return sim::read(rel).value_or("");
    }
    return "";
}

}  // namespace standins
