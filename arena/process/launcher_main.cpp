// The program that starts every bot: the guardian of its process group, and
// the step that runs inside its sandbox. It is a program of its own, apart
// from the arena, so that each bot's start loads no more than starting needs.
#include "process/child.hpp"

int main(int argc, char** argv) {
    return arena::run_launcher(argc, argv);
}
