#pragma once
// Feeds the sensor service's pump as if the sensor reader had printed `bytes` and ended.
#include <string>
#include <thread>

#include <QtTest>

#include "platform/win_handles.h"
#include "platform/win_pipes.h"
#include "sensors/vesk_sensor_service.h"

namespace testkit {

// Runs the pump over `bytes` through a pipe; a failure of the pump (a malformed record
// ends it) is passed on once the pipe is closed.
inline void feed_sensors(vesk_sensor_service::SensorService& svc, const std::string& bytes) {
    win::HANDLE read_end = 0, write_end = 0;
    QVERIFY(win::CreatePipe(&read_end, &write_end, nullptr, 0));
    std::thread writer([&] {
        win::DWORD done = 0;
        win::WriteFile(write_end, bytes.data(), static_cast<win::DWORD>(bytes.size()), &done, nullptr);
        win::CloseHandle(write_end);
    });
    try {
        svc._pump(read_end);
    } catch (...) {
        writer.join();
        win::CloseHandle(read_end);
        throw;
    }
    writer.join();
    win::CloseHandle(read_end);
}

}  // namespace testkit
