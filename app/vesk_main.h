#pragma once
// The program's entry: the three modes of the process.
namespace ui {

// The whole process: worker, self-test or main window. Returns the exit status of a
// worker; the other two modes end the process themselves (status 0, or 1 when the main
// window fails).
int start(int argc, char** argv);
// The self-test or the main window, by the command line; ends the process with status 0
// when it is done. A failure of the main window leaves it as an exception.
[[noreturn]] void main(int argc, char** argv);

}  // namespace ui
