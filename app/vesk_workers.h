#pragma once
// Worker processes: the program started again with the worker marker, a task name and its
// arguments. Only the tasks of a fixed table are run.
#include <string>
#include <vector>

namespace ui {

// Runs the worker task named by `args` (the arguments after the marker); its exit status.
// An unknown task ends with status 2 and runs nothing.
int run_worker(const std::vector<std::string>& args);

}  // namespace ui
