// What one bot can take from another: whole games on four cores between an
// honest bot that works the processor a fixed amount every turn and bots
// that try to take its time, the honest bot's answers compared with its
// answers against a bot that does nothing.
//
//     arena-fairshare-bench [--mock PATH] [--turns N] [--work N]
//
// --mock is the tests' mock bot (mock_bot.cpp); --work the honest bot's
// rounds a turn, in millions (default 150, about 150 ms). The bench keeps
// itself, and so the arena and every bot, to the first four cores it may use.

#include <sched.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "map/map.hpp"
#include "match/bots.hpp"
#include "match/game.hpp"
#include "process/child.hpp"
#include "process/cpu_cores.hpp"
#include "tests/support/scratch_directory.hpp"
#include "util/clock.hpp"

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path mock;
    int turns = 10;
    int work = 150;
};

// Two players on a strip, far apart, each with a hill.
arena::MapData strip_map() {
    const std::string row = "A...........B...........";
    return arena::parse_map("rows 2\ncols 24\nplayers 2\nm " + row + "\nm " +
                                std::string(row.size(), '.') + "\n",
                            "strip");
}

arena::CoreList keep_to_four_cores() {
    arena::CoreList cores = arena::usable_cores();
    if (cores.size() < 4) {
        throw std::runtime_error("needs four cores, has " + std::to_string(cores.size()));
    }
    cores.resize(4);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) {
        CPU_SET(static_cast<std::size_t>(core), &set);
    }
    if (::sched_setaffinity(0, sizeof set, &set) != 0) {
        throw std::runtime_error("cannot keep to four cores");
    }
    return cores;
}

struct Case {
    const char* name;
    std::string other;
    bool pinned;
};

struct Answers {
    arena::BotStatus status;
    std::string reason;
    double median_ms;
    double slowest_ms;
};

Answers play(const Options& options, const Case& test, const arena::CoreList& cores,
             support::ScratchDirectory& scratch, int number) {
    arena::GameOptions game;
    game.map = strip_map();
    game.map_file = "strip";
    game.settings.turns = options.turns;
    game.settings.loadtime_ms = 5000;
    game.settings.turntime_ms = 5000;
    game.settings.sandbox = arena::SandboxMode::required;
    game.folder = scratch.path() / ("game-" + std::to_string(number));
    const std::string mock = options.mock.string();
    const fs::path here = fs::current_path();
    game.bots = {arena::resolve_bot(
                     "honest=" + mock + " --work " + std::to_string(options.work) + " idle", here),
                 arena::resolve_bot("other=" + mock + " " + test.other, here)};
    if (test.pinned) {
        game.bot_cores = cores;
    }
    const arena::GameResult result = arena::run_game(game);
    const arena::PlayerResult& honest = result.players[0];
    const auto ms = [](const std::optional<arena::Micros>& us) {
        return us ? static_cast<double>(us->count()) / 1000.0 : -1.0;
    };
    return {honest.status, honest.reason, ms(honest.median_us), ms(honest.max_us)};
}

Options parse_options(int argc, char** argv) {
    Options options;
#ifdef ARENA_BENCH_MOCK_BOT
    options.mock = ARENA_BENCH_MOCK_BOT;
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--mock" && has_value) {
            options.mock = argv[++i];
        } else if (arg == "--turns" && has_value) {
            options.turns = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--work" && has_value) {
            options.work = std::max(1, std::atoi(argv[++i]));
        } else {
            throw std::invalid_argument("unknown argument \"" + std::string(arg) + "\"");
        }
    }
    if (options.mock.empty()) {
        throw std::invalid_argument("--mock PATH is needed: this build has no mock bot");
    }
    return options;
}

} // namespace

// Bots start through this executable's launcher, as they start through the
// arena's in a real game.
int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == arena::kLaunchArgument) {
        return arena::run_launcher(argc, argv);
    }
    ::signal(SIGPIPE, SIG_IGN);
    try {
        const Options options = parse_options(argc, argv);
        const arena::CoreList cores = keep_to_four_cores();
        support::ScratchDirectory scratch("arena-fairshare-bench");
        const Case cases[] = {
            {"against a bot that does nothing", "idle", false},
            {"against 8 spinners in sessions of their own", "--spinners 8 idle", false},
            {"the same, each bot on 2 cores of its own", "--spinners 8 idle", true},
            {"against 8 spinners, which also work in its turn", "--spinners 8 --work 50 idle",
             true},
        };
        std::printf("honest bot: %d million rounds a turn, %d turns, on cores %s\n\n", options.work,
                    options.turns, arena::core_list_text(cores).c_str());
        std::printf("| the honest bot's game | status | median | slowest | slowest / alone |\n");
        std::printf("|---|---|--:|--:|--:|\n");
        double alone = 0;
        int number = 0;
        for (const Case& test : cases) {
            const Answers answers = play(options, test, cores, scratch, ++number);
            if (number == 1) {
                alone = answers.slowest_ms;
            }
            std::printf("| %s | %s | %.1f ms | %.1f ms | %.2f |\n", test.name,
                        arena::status_name(answers.status), answers.median_ms, answers.slowest_ms,
                        alone > 0 ? answers.slowest_ms / alone : 0.0);
        }
        return 0;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "arena-fairshare-bench: %s\n", error.what());
        std::fprintf(stderr, "usage: arena-fairshare-bench [--mock PATH] [--turns N] [--work N]\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "arena-fairshare-bench: %s\n", error.what());
        return 1;
    }
}
