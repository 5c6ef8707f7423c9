#pragma once
// Requests from outside to end this process: Windows' console control events, which the
// handlers hear on a thread of their own (SetConsoleCtrlHandler). A handler may do anything
// a worker thread may: it runs on no thread of the program's own and in no signal context.
// A windowed program on Windows learns of the session's end from its end-of-session message
// (WM_ENDSESSION) instead; the Windows form of this call answers that message by running
// the handlers with CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT.
//
// On Linux the requests are signals, heard as the events they match: the termination signal
// SIGTERM as CTRL_SHUTDOWN_EVENT, SIGINT (Ctrl+C) as CTRL_C_EVENT, SIGHUP (the terminal
// closed) as CTRL_CLOSE_EVENT; one the process was started with ignored stays ignored. Their
// signal handler only writes one byte into a pipe; a thread that waits on the pipe runs the
// handlers. Before they run, the child processes that end with this process are ended with
// their process groups and waited for (end_child_processes, win_process.h), and no child
// starts while they run: so a handler that removes this run's temporary files leaves none
// that an outside program writes later. When the process ends, it ends by the signal it was
// sent; a Ctrl+C that a handler kept lets children start again (those ended stay ended).
#include "platform/win_types.h"

namespace win {

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
inline constexpr DWORD CTRL_LOGOFF_EVENT = 5;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

// A handler: TRUE when it has handled the event, FALSE to pass it on to the handler added
// before it, and last to the default handler, which ends the process.
using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrl_type);

// Adds (`add` TRUE) or removes a handler. The handler added last runs first. After a close,
// log-off or shut-down event the process ends once the handlers have returned, whatever
// they answered. A null handler is not supported here: FALSE with ERROR_INVALID_PARAMETER;
// removing a handler that was never added: FALSE with ERROR_INVALID_PARAMETER.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

}  // namespace win
