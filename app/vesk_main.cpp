#include "app/vesk_main.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "app/App.h"
#include "app/ui.h"
#include "app/vesk_selftest.h"
#include "app/vesk_workers.h"
#include "core/vesk_guard.h"
#include "engine/eng_battery_report.h"
#include "platform/win_console.h"
#include "platform/win_fonts.h"
#include "platform/win_process.h"
#include "platform/win_shell.h"
#include "platform/win_temp.h"
#include "shared_panels/vesk_report_app.h"

namespace ui {

namespace {

void set_app_user_model_id() {
    win::HMODULE shell = win::LoadLibraryW("shell32");
    if (!shell) return;
    auto fn = reinterpret_cast<win::SetCurrentProcessExplicitAppUserModelIDFn>(
        win::GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID"));
    if (fn) fn(QString::fromStdString(APP_USER_MODEL_ID).toStdU16String());
    win::FreeLibrary(shell);
}

// The command line as a list: every entry in single quotes, backslashes doubled.
std::string argv_text(int argc, char** argv) {
    std::string out = "[";
    for (int i = 0; i < argc; ++i) {
        if (i) out += ", ";
        out += "'";
        for (const char* p = argv[i]; *p; ++p) {
            if (*p == '\\')
                out += "\\\\";
            else
                out += *p;
        }
        out += "'";
    }
    return out + "]";
}

// A request from outside to end the process (the session ends, the process is told to
// terminate, Ctrl+C, its terminal closes) takes this run's temporary files away as the
// close does, also while an outside program still writes one; the process then ends as it
// would have without it.
win::BOOL on_end_request(win::DWORD) {
    win::remove_own_temp_files();
    return 0;
}

// Ends the process once its work is done, with `status`. Daemon threads may still run (a
// memory test that releases its blocks, a camera capture): the process ends without
// waiting for them and without destroying what they use (the application object, the
// platform's tables, the objects of the modules), so none of them meets freed memory.
// The log is written through at every entry; only the standard streams are flushed.
[[noreturn]] void end_process(int status) {
    // The outside programs this run started end first, so none writes a file after the
    // files are taken away.
    win::end_child_processes();
    win::remove_own_temp_files();
    std::fflush(nullptr);
    win::ExitProcess(static_cast<unsigned>(status));
}

}  // namespace

void main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--selftest") {
        QCoreApplication core(argc, argv);
        log("selftest start argv=" + argv_text(argc, argv));
        try {
            _selftest(argv[2]);
            log("selftest ok");
        } catch (...) {
            log("selftest crash\n" + guard::trace_of(std::current_exception(), "self-test"));
        }
        end_process(0);
    }
    win::begin_font_setup();  // only the window draws text
    vesk_report::ReportApplication qapp(argc, argv);
    try {
        std::unique_ptr<App> app = std::make_unique<App>();
        app->run();
        // The window has closed and its close sequence has run: the App and the application
        // object stay as they are.
        end_process(0);
    } catch (...) {
        log(guard::trace_of(std::current_exception(), "main window"));
        throw;
    }
}

int start(int argc, char** argv) {
    set_app_user_model_id();
    win::bind_missing_std_handles();
    if (argc >= 2 && std::string(argv[1]) == win::WORKER_MARKER) {
        return run_worker(std::vector<std::string>(argv + 2, argv + argc));
    }
    init_paths();
    // Temporary files that a killed run left behind; this run's own go at its close or at a
    // request from outside to end, also when an outside program still writes one.
    win::sweep_stale_temp_files(eng::BATTERY_REPORT_FILE);
    win::SetConsoleCtrlHandler(on_end_request, 1);
    try {
        main(argc, argv);
    } catch (...) {
        guard::report(std::current_exception(), "main thread");
    }
    end_process(1);
}

}  // namespace ui
