#pragma once
// The live sensor service: the outside sensor reader `vesk_sensors.exe` as a hidden child
// process, the pump thread that reads its JSON lines, smooths the temperatures and
// publishes each line's records, and the readers of those records.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"
#include "platform/win_process.h"

namespace vesk_sensor_service {

// Creation flags of the children started here: no console window.
inline constexpr win::DWORD NO_WINDOW = win::CREATE_NO_WINDOW;
// Weight of the newest reading in the temperature smoothing.
inline constexpr double SMOOTH = 0.3;
// The longest reader line taken, in bytes: a longer one is dropped and the next is read.
// A full line of a machine with a few hundred sensors stays far below it.
inline constexpr std::size_t MAX_LINE = std::size_t(1) << 20;
// True when VESK_SIM_NO_PAWNIO held exactly "1" when the program started; read once. The
// program then behaves as on a machine without the sensor driver.
extern const bool SIM_NO_PAWNIO;
// The value of VESK_SIM_NO_PAWNIO that turns the simulation on (exactly "1").
bool _no_pawnio_value(const char* value);
// The program's one kill-on-close job; 0 until the first reader joins it.
extern win::HANDLE _JOB;

class SensorService {
  public:
    explicit SensorService(int interval_ms = 1500);
    ~SensorService();  // a reader that still runs ends with its service
    SensorService(const SensorService&) = delete;
    SensorService& operator=(const SensorService&) = delete;

    // Finds the reader, ends readers left over by earlier runs, starts the reader and its
    // pump thread. False (and `error()`) when no reader was found or it failed to start.
    bool start();
    // Ends the reader when it still runs. Never fails.
    void stop();

    // A copy of the records of the last published line; empty before the first.
    std::vector<Rec> snapshot() const;
    // The processor package temperature (or none) and the per-core records. Readings
    // older than three intervals count as absent here and in cpu_avg() and gpu_temp().
    std::pair<std::optional<double>, std::vector<Rec>> cpu_temps() const;
    // The average core temperature, or none.
    std::optional<double> cpu_avg() const;
    // The main graphics temperature record, or none.
    std::optional<Rec> gpu_temp() const;

    // Wall-clock time (seconds since the epoch) of the last published line; 0.0 before.
    double updated() const;
    // The reason of the last failure: a start failure or the reader's own "error" text.
    std::optional<std::string> error() const;

    // The pump: reads the reader's lines from `pipe` until the output ends and publishes
    // them; a line longer than MAX_LINE is dropped. Throws on a malformed record (the pump
    // thread then ends and reports it).
    void _pump(win::HANDLE pipe);

    int interval;
    // The reader child once started; kept after it ends (also by stop()).
    std::shared_ptr<win::Child> proc;

    struct State;

  private:
    std::vector<Rec> fresh_snapshot() const;
    std::shared_ptr<State> st_;
};

// The reader's full path, or none. Looked for only in the program's own folder.
std::optional<std::string> reader_path();
// The sensor driver installer's full path, or none.
std::optional<std::string> pawnio_setup_path();
// Whether the sensor driver's service exists (`sc query PawnIO` prints "STATE"); false on
// any failure and always in the no-driver simulation. Holds the caller up to 10 s.
bool pawnio_installed();
// Ends leftover readers (image name, lower-cased, equal to `exe_name`) whose parent process
// is gone; the number ended.
int kill_orphans(const std::string& exe_name = "vesk_sensors.exe");
// Puts the process into the program's kill-on-close job. Never fails.
void _kill_with_app(win::DWORD pid);
// The folder that holds the service's code: the program's own folder.
std::string _here();

}  // namespace vesk_sensor_service

namespace sens = vesk_sensor_service;
