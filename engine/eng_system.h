#pragma once
// The system inventory: maker and model, Windows edition and activation, processor,
// memory modules, graphics adapters, BIOS, TPM and BitLocker.
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"

namespace vesk_health_engine {

// Windows licence status to the activation text; any other status reads "Unknown".
extern const std::vector<std::pair<int, std::string>> ACTIVATION;

// The whole system record, never null. Runs the main, licence and security queries at
// once on three threads of its own and blocks until all have answered or timed out
// (at most 90 s). A query that fails adds no keys; `activation`, `modules`, `gpus` and
// `bitlocker` are always present.
Rec system_info();

// The main inventory query (60 s): its parsed answer, or null.
Rec _system_main();

// Tidies a merged system record in place and returns it: the activation text, makers of
// the memory modules decoded from their JEDEC codes, the three lists made regular.
Rec& _finish_system(Rec& d);

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
