#pragma once
// The stand-in system programs. Each answers from the machine profile and logs its call.
#include <string>
#include <vector>

#include "core/vesk_record.h"

namespace standins {

// Writes raw bytes to standard output / error.
void put_out(const std::string& bytes);
void put_err(const std::string& bytes);
// Sleeps for `seconds` (fractions allowed).
void pause_for(double seconds);
// Bytes of an answer record: "text" (UTF-8 text), "hex" (raw bytes), or "file" (a profile
// file relative to `folder`); empty when it has none of them.
std::string answer_bytes(const Rec& answer, const std::string& folder);

int powershell_main(const std::vector<std::string>& args);
int powercfg_main(const std::vector<std::string>& args);
int nvidia_smi_main(const std::vector<std::string>& args);
int sc_main(const std::vector<std::string>& args);
int pawnio_setup_main(const std::vector<std::string>& args);
int mdsched_main(const std::vector<std::string>& args);

}  // namespace standins
