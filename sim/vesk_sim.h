#pragma once
// The machine profile: a folder of plain files that records one laptop as Windows shows
// it. `VESK_SIM_MACHINE` names the folder; without it the shipped default profile is used.
// What the program or the stand-in programs write while they run (the call log, registry
// writes) goes to the profile's run folder.
#include <optional>
#include <string>
#include <vector>

#include "core/vesk_record.h"

namespace vesk_sim {

// The profile folder.
std::string profile_dir();
// The profile's run folder, created when missing.
std::string run_dir();
// The path of a file inside the profile.
std::string path(const std::string& rel);

// The bytes of a profile file, or nothing when it is missing.
std::optional<std::string> read(const std::string& rel);
// A profile file parsed as JSON, or nothing when it is missing or not JSON.
std::optional<Rec> read_json(const std::string& rel);
// machine.json: the profile's flags and small values ({} when missing).
Rec machine();
// One member of machine.json (null when missing).
Rec flag(const std::string& key);

// Raw bytes from a text of hexadecimal digits; anything else between the digits (blanks)
// is passed over. Profiles give answers that are not text this way.
std::string hex_bytes(const std::string& hex);

// Appends one call of a stand-in program to run/calls.jsonl.
void log_call(const std::string& program, const std::vector<std::string>& argv);
// The logged calls, oldest first, each {"program": ..., "argv": [...], "pid": ...}; only those of
// `program` when it is not empty.
std::vector<Rec> calls(const std::string& program = "");

}  // namespace vesk_sim

namespace sim = vesk_sim;
