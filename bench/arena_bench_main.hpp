#pragma once

// The start of a benchmark program that plays arena games: the bots it starts
// come back through its own launcher, as they come back through the arena's
// in a real game, and its errors end it as the arena's do (a wrong argument:
// the message, the usage line and exit status 2; anything else: the message
// and exit status 1).

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "process/child.hpp"

namespace bench {

// Runs body() (which returns the exit status) as the program called name,
// with usage its usage line.
template <typename Body>
int arena_bench_main(int argc, char** argv, const char* name, const char* usage, Body body) {
    if (argc > 1 && std::string_view(argv[1]) == arena::kLaunchArgument) {
        return arena::run_launcher(argc, argv);
    }
    ::signal(SIGPIPE, SIG_IGN);
    try {
        return body();
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "%s: %s\nusage: %s %s\n", name, error.what(), name, usage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

} // namespace bench
