#pragma once
// The live sensor service.
// placeholder: the sensor reader process and its stream come with the sensor service work;
// this stand-in starts nothing and reads nothing.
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

}  // namespace vesk_sensor_service

namespace sens = vesk_sensor_service;
