#pragma once
// Throw sites, for the failure guard: a trace should show where a failure started rather
// than where it was caught. A hook sees every C++ throw on its thread before the stack
// unwinds and records the stack there (on Windows a vectored exception handler for the C++
// exception code 0xE06D7363, with CaptureStackBackTrace, and DbgHelp naming the frames).
#include <string>
#include <typeinfo>
#include <vector>

namespace win {

// The stack of the most recent C++ throw on the calling thread, outermost call first, one
// "function (module)" text per frame ("?? (module)" where the function has no name); the
// hook's own frame is not listed. Empty before this thread's first throw.
std::vector<std::string> last_throw_stack();

// A C++ type's name as written in the source ("std::runtime_error").
std::string type_name(const std::type_info& type);
// The type of the exception that the calling thread is handling now, or "" when none or
// when it cannot be told.
std::string current_exception_type();

}  // namespace win
