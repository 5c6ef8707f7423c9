#pragma once
// The live sensor service.
// placeholder: the sensor reader process and its stream come with the sensor service work;
// this stand-in starts nothing and reads nothing.
#include <optional>
#include <string>
#include <vector>

#include "core/vesk_record.h"

namespace vesk_sensor_service {

class SensorService {
public:
    explicit SensorService(int interval_ms = 1500) : interval_ms(interval_ms) {}
    bool start() {
        error = "Sensor reader not found.";
        return false;
    }
    void stop() {}
    std::vector<Rec> snapshot() const { return {}; }
    int interval_ms;
    std::string error;
};

// placeholder: whether the sensor driver's service is installed (`sc query PawnIO`).
inline bool pawnio_installed() { return false; }
// placeholder: the sensor driver's installer beside the program, when it is there.
inline std::optional<std::string> pawnio_setup_path() { return std::nullopt; }

}  // namespace vesk_sensor_service

namespace sens = vesk_sensor_service;
