/*
 * Blocks the calling thread on one child process and turns its result into a text, testing for a
 * failed start before the timeout.
 */
#include "sensors/vesk_sensor_driver.h"

#include <cerrno>
#include <system_error>

#include "core/vesk_format.h"
#include "platform/win_process.h"

namespace vesk_sensor_driver {

std::string run_installer(const std::string& path, double timeout_s) {
    win::RunOptions o;
    o.timeout_s = timeout_s;
    o.creation_flags = 0;  // the installer shows its own windows
    o.capture_stderr = false;
    win::RunResult r = win::run_process({path}, o);
    // With no error code to explain the failed start, the text is the one for a missing file.
    if (!r.started) return std::generic_category().message(r.error ? r.error : ENOENT);
    if (r.timed_out)
        return "The installer did not finish within " + numfmt::fixed(timeout_s, 0) +
               " seconds and was ended.";
    return "";
}

}  // namespace vesk_sensor_driver
