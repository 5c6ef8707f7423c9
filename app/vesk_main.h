#pragma once
// The program's entry: the three modes of the process.
namespace ui {

// The whole process: worker, self-test or main window. Returns the exit status.
int start(int argc, char** argv);
// The self-test or the main window, by the command line.
int main(int argc, char** argv);

}  // namespace ui
