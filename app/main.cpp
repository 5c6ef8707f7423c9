/*
 * Hands the command line to ui::start and returns its exit code.
 */
#include "app/vesk_main.h"

int main(int argc, char** argv) {
    return ui::start(argc, argv);
}
