// What one bot can take from another: whole games on four cores between an
// honest bot and bots that try to take its time, the honest bot's answers
// compared with its answers beside a bot that does nothing.
//
//     arena-fairshare-bench [--case spinners|floods]... [--mock PATH]
//                           [--turns N] [--games N] [--work N]
//
// spinners: an honest bot that works the processor --work million rounds a
// turn (default 150) against bots that leave spinning children; floods: a
// bot that answers at once beside bots that flood the arena with ignored
// orders or standard error, --games games each (default 3). --mock is the
// tests' mock bot (mock_bot.cpp). A game keeps to the first four cores the
// bench may use, or, where the bots are pinned, each bot to one of the first
// two and the arena to all the others.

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

#include "bench/arena_bench_main.hpp"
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
    std::vector<std::string> cases;
    // Of each game; 0 for the case's own.
    int turns = 0;
    int games = 3;
    int work = 150;
};

// Two players on a strip, far apart, each with a hill.
arena::MapData strip_map() {
    const std::string row = "A...........B...........";
    return arena::parse_map("rows 2\ncols 24\nplayers 2\nm " + row + "\nm " +
                                std::string(row.size(), '.') + "\n",
                            "strip");
}

void keep_to(const arena::CoreList& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int core : cores) {
        CPU_SET(static_cast<std::size_t>(core), &set);
    }
    if (::sched_setaffinity(0, sizeof set, &set) != 0) {
        throw std::runtime_error("cannot keep to cores " + arena::core_list_text(cores));
    }
}

// The cores this process may use, at least four: the bots of a game get
// the first four, or each one of the first two of its own when pinned, and
// the arena then keeps to the others.
arena::CoreList bench_cores() {
    const arena::CoreList cores = arena::usable_cores();
    if (cores.size() < 4) {
        throw std::runtime_error("needs four cores, has " + std::to_string(cores.size()));
    }
    return cores;
}

// A game of the bench: the bots in seat order (a mock bot's arguments each)
// and which of them is the honest one.
struct Case {
    const char* name;
    std::vector<std::string> bots;
    std::size_t honest;
    bool pinned;
};

struct Answers {
    arena::BotStatus status;
    double median_ms;
    double p99_ms;
    double slowest_ms;
};

double ms(arena::Micros us) {
    return static_cast<double>(us.count()) / 1000.0;
}

// The honest bot's answers of turns 1 and later.
Answers answers_of(const arena::PlayerResult& honest) {
    std::vector<arena::Micros> times;
    for (std::size_t turn = 1; turn < honest.answer_us.size(); ++turn) {
        if (honest.answer_us[turn]) {
            times.push_back(*honest.answer_us[turn]);
        }
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        return {honest.status, -1, -1, -1};
    }
    return {honest.status, ms(times[times.size() / 2]), ms(times[times.size() * 99 / 100]),
            ms(times.back())};
}

Answers play(const Options& options, const Case& test, const arena::CoreList& cores,
             support::ScratchDirectory& scratch) {
    static int number = 0;
    arena::GameOptions game;
    game.map = strip_map();
    game.map_file = "strip";
    game.settings.turns = options.turns;
    game.settings.loadtime_ms = 5000;
    game.settings.turntime_ms = 5000;
    game.settings.sandbox = arena::SandboxMode::required;
    game.folder = scratch.path() / ("game-" + std::to_string(++number));
    for (const std::string& bot : test.bots) {
        game.bots.push_back(
            arena::resolve_bot(options.mock.string() + " " + bot, fs::current_path()));
    }
    if (test.pinned) {
        game.bot_cores = {cores[0], cores[1]};
        keep_to({cores.begin() + 2, cores.end()});
    } else {
        keep_to({cores.begin(), cores.begin() + 4});
    }
    const arena::GameResult result = arena::run_game(game);
    return answers_of(result.players[test.honest]);
}

void print_spinners(const Options& options, const arena::CoreList& cores,
                    support::ScratchDirectory& scratch) {
    const std::string honest = "--work " + std::to_string(options.work) + " idle";
    const Case cases[] = {
        {"against a bot that does nothing", {honest, "idle"}, 0, false},
        {"against 8 spinners in sessions of their own", {honest, "--spinners 8 idle"}, 0, false},
        {"the same, each bot on a core of its own", {honest, "--spinners 8 idle"}, 0, true},
        {"against 8 spinners, which also work in its turn, each bot on a core",
         {honest, "--spinners 8 --work 50 idle"},
         0,
         true},
    };
    std::printf("honest bot: %d million rounds a turn, %d turns, the game on cores %d-%d\n\n",
                options.work, options.turns, cores[0], cores[3]);
    std::printf("| the honest bot's game | status | median | slowest | slowest / alone |\n");
    std::printf("|---|---|--:|--:|--:|\n");
    double alone = 0;
    for (const Case& test : cases) {
        const Answers answers = play(options, test, cores, scratch);
        alone = alone > 0 ? alone : answers.slowest_ms;
        std::printf("| %s | %s | %.1f ms | %.1f ms | %.2f |\n", test.name,
                    arena::status_name(answers.status), answers.median_ms, answers.slowest_ms,
                    alone > 0 ? answers.slowest_ms / alone : 0.0);
    }
}

// A bot that answers at once, beside one that floods: its slowest answer
// tells what the flood costs it. The flooder sits first, as its streams are
// then served before the honest bot's in every round.
void print_floods(const Options& options, const arena::CoreList& cores,
                  support::ScratchDirectory& scratch) {
    const Case cases[] = {
        {"beside a bot that does nothing", {"idle", "idle"}, 1, true},
        {"beside 120,000 ignored orders (960 KB) a turn", {"junk 120000", "idle"}, 1, true},
        {"beside standard error written without end", {"--stderr-flood idle", "idle"}, 1, true},
    };
    std::printf("\nan idle bot's answers over %d turns, %d games each, each bot on a core of "
                "its own\n\n",
                options.turns, options.games);
    std::printf("| the idle bot's game | median | 99th percentile | slowest (median of games) | "
                "slowest of all |\n");
    std::printf("|---|--:|--:|--:|--:|\n");
    // Round by round, so that the machine's other work falls on each alike.
    std::vector<std::vector<Answers>> games(std::size(cases));
    for (int round = 0; round < options.games; ++round) {
        for (std::size_t c = 0; c < std::size(cases); ++c) {
            games[c].push_back(play(options, cases[c], cores, scratch));
        }
    }
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const Case& test = cases[c];
        const auto middle = [&](auto field) {
            std::vector<double> values;
            for (const Answers& answers : games[c]) {
                values.push_back(answers.*field);
            }
            std::sort(values.begin(), values.end());
            return std::pair{values[values.size() / 2], values.back()};
        };
        std::printf("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f ms |\n", test.name,
                    middle(&Answers::median_ms).first, middle(&Answers::p99_ms).first,
                    middle(&Answers::slowest_ms).first, middle(&Answers::slowest_ms).second);
    }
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
        } else if (arg == "--case" && has_value) {
            options.cases.emplace_back(argv[++i]);
        } else if (arg == "--turns" && has_value) {
            options.turns = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--games" && has_value) {
            options.games = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--work" && has_value) {
            options.work = std::max(1, std::atoi(argv[++i]));
        } else {
            throw std::invalid_argument("unknown argument \"" + std::string(arg) + "\"");
        }
    }
    if (options.mock.empty()) {
        throw std::invalid_argument("--mock PATH is needed: this build has no mock bot");
    }
    if (options.cases.empty()) {
        options.cases = {"spinners", "floods"};
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    return bench::arena_bench_main(
        argc, argv, "arena-fairshare-bench",
        "[--case spinners|floods]... [--mock PATH] "
        "[--turns N] [--games N] [--work N]",
        [&] {
            const Options options = parse_options(argc, argv);
            const arena::CoreList cores = bench_cores();
            support::ScratchDirectory scratch("arena-fairshare-bench");
            for (const std::string& name : options.cases) {
                Options of_case = options;
                if (name == "spinners") {
                    of_case.turns = options.turns > 0 ? options.turns : 6;
                    print_spinners(of_case, cores, scratch);
                } else if (name == "floods") {
                    of_case.turns = options.turns > 0 ? options.turns : 200;
                    print_floods(of_case, cores, scratch);
                } else {
                    throw std::invalid_argument("unknown case \"" + name + "\"");
                }
            }
            return 0;
        });
}
