#pragma once
// The sensor driver's installer as a child process.
#include <string>

namespace vesk_sensor_driver {

// Runs the installer at `path` as a program of its own with no arguments (its own windows
// shown) and waits up to `timeout_s` for it to end; an installer still running then is
// ended. "" when it ran to its end, whatever its exit code; otherwise why it could not run.
std::string run_installer(const std::string& path, double timeout_s = 600.0);

}  // namespace vesk_sensor_driver

namespace sdrv = vesk_sensor_driver;
