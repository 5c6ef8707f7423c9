#pragma once
// The PowerShell runner that every inventory query goes through.
#include <string>

#include "core/vesk_record.h"
#include "platform/win_process.h"

namespace vesk_health_engine {

// The creation flag of every child process the engine starts: no console window.
inline constexpr win::DWORD NO_WINDOW = win::CREATE_NO_WINDOW;

// Runs one script in a hidden PowerShell and returns the one JSON value it printed, or
// null: when it printed nothing (or null), printed anything that is not exactly one JSON
// document, ran past `timeout` seconds (the process is then killed), or could not start.
// Never throws; safe from any number of threads.
Rec _ps(const std::string& script, double timeout = 60);

// null gives an empty list, a list is returned as it is, any other value a list of one.
Rec _as_list(const Rec& v);

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
