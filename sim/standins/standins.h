#pragma once
// The stand-in system programs. Each answers from the machine profile and logs its call.
#include <string>
#include <vector>

#include <QDate>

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

// The machine's today: machine.json "today" ("YYYY-MM-DD") when it sets one, else the
// host's date.
QDate profile_today();
// `text` with every {{today}}, {{today-N}} and {{today+N}} written as the local date N days
// before or after today ("YYYY-MM-DD").
std::string expand_dates(const std::string& text);
// The answer of an event-log rule ({"events": [local times, dates as in expand_dates]}) to
// a Get-WinEvent script: the events of the script's last days, newest first, at most its
// -MaxEvents, each as its ToString format writes it, as ConvertTo-Json -Compress prints
// them (nothing for none, a lone text for one).
std::string event_answer(const Rec& rule, const std::string& script);

int powershell_main(const std::vector<std::string>& args);
int powercfg_main(const std::vector<std::string>& args);
int nvidia_smi_main(const std::vector<std::string>& args);
int sc_main(const std::vector<std::string>& args);
int pawnio_setup_main(const std::vector<std::string>& args);
int mdsched_main(const std::vector<std::string>& args);

}  // namespace standins
