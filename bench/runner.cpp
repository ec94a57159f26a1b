// The benchmark runner: plays generated games against the built bot, turn by
// turn through pipes as an engine would, then replays the same input through
// the floor program, and prints per scenario the bot's turn times, its peak
// memory, the floor, their ratio, and the shares of the trace and the input
// echo; for a series of sizes it fits the growth exponent.
//
//     vorlith-bench --bot PATH --floor PATH [--suite NAME]... [--scenario DESCRIPTION]...
//                   [--turns N] [--work DIR] [--play-only]
//
// Suites: smoke, sizes, ants, map, hills, explore, check, compare (default:
// sizes, ants, map, hills and explore). With --play-only the games are played once against
// the bot only and their inputs kept, for bench/same_output.sh. A DESCRIPTION is
// "NAME:key=value,..." (see parse_scenario). Every game leaves its input
// stream and the bot's output under DIR/NAME/, for byte-for-byte comparisons
// of two builds of the bot.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bot_process.hpp"
#include "bench/floor_script.hpp"
#include "bench/world.hpp"
#include "tests/support/files.hpp"

namespace fs = std::filesystem;

namespace bench {

namespace {

using support::read_file;
using support::write_file;

// Plays each scenario live once and records it block by block, block 0 being the settings and
// block n turn n. The recording then drives the later steps: script_of cuts the trace into
// per-block pieces for the floor program, and replay feeds the same inputs to further processes,
// so that their times can be compared block by block. run_scenario reduces those runs to one
// ScenarioResult, which the printing functions turn into Markdown on standard output. With
// --play-only the work stops after the live game and its saved streams.
constexpr std::chrono::seconds patience{120};

// After play_bot the four vectors have the same length and share the block index, so a game of 60
// turns has 61 entries in each. A game from replay has only answers and nanoseconds filled;
// script_of reads trace_sizes at every answer's index and must therefore be given the live game.
struct PlayedGame {
    std::vector<std::string> inputs;  // the settings block, then one block per turn
    std::vector<std::string> answers; // what the program wrote after each block
    std::vector<std::int64_t> nanoseconds;
    std::vector<std::uintmax_t> trace_sizes; // size of log.txt after each block
    std::int64_t peak_kib = 0;
    double user_s = 0; // processor time of the program
    double system_s = 0;
};

// The total includes the settings block, while the median, the 99th percentile and the maximum are
// taken over turns only, so the total can exceed the sum of the turn times.
struct TurnStats {
    double median_ms = 0;
    double p99_ms = 0;
    double max_ms = 0;
    double total_s = 0;
};

// Bot and floor figures come from the faster time of each block over two runs. The processor times
// are minima too, but user and system time are chosen separately and may stem from different runs.
struct ScenarioResult {
    Scenario s;
    TurnStats bot;
    TurnStats floor;
    double trace_share = 0; // of the bot's total time
    double echo_share = 0;
    std::int64_t peak_kib = 0;
    double user_s = 0;
    double system_s = 0;
    double floor_user_s = 0;
    double floor_system_s = 0;
    bool floor_identical = false;
    std::size_t trace_records = 0;
};

// Everything under the path is deleted first. Otherwise a log.txt left by an earlier run could be
// counted by size_or_zero or compared as if this run had written it.
fs::path fresh_dir(const fs::path& path) {
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

// The overload with an error code does not throw, so a log that does not exist yet counts as 0
// bytes. The check is needed because file_size returns the largest uintmax_t on failure, which
// would look like a huge trace.
std::uintmax_t size_or_zero(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// One game against the bot: every turn block is made from the world as the
// bot's previous orders left it.
PlayedGame play_bot(const Scenario& s, const std::string& bot, const fs::path& dir) {
    World w(s);
    PlayedGame game;
    BotProcess process({bot}, dir.string());
    // One exchange appends one entry to each of the four vectors, which keeps their indices in
    // step. The block is moved into inputs only after the exchange has used it. The log's size is
    // read as soon as the answer is in, so bytes written later are counted with the next block.
    const auto send = [&](std::string block) {
        ExchangeResult result = process.exchange(block, patience);
        game.inputs.push_back(std::move(block));
        game.nanoseconds.push_back(result.nanoseconds);
        game.trace_sizes.push_back(size_or_zero(dir / "log.txt"));
        game.answers.push_back(std::move(result.answer));
    };
    send(w.settings_block());
    for (std::int32_t turn = 1; turn <= s.turns; ++turn) {
        send(w.turn_block(turn));
        w.apply_orders(game.answers.back(), turn);
    }
    // Here and in replay the peak memory is read before finish and the processor times after it.
    game.peak_kib = process.peak_memory_kib();
    const int status = process.finish(patience);
    if (status != 0) {
        throw std::runtime_error(s.name + ": the bot ended with status " + std::to_string(status));
    }
    game.user_s = process.user_seconds();
    game.system_s = process.system_seconds();
    return game;
}

// The same input again, to another program (the floor).
PlayedGame replay(const std::vector<std::string>& argv, const PlayedGame& recorded,
                  const fs::path& dir) {
    // The orders in the answers are not applied to any world, since the inputs were fixed by the
    // live game. The recording therefore suits a program only as long as it gives the same
    // answers, which run_scenario checks for the second bot run.
    PlayedGame game;
    BotProcess process(argv, dir.string());
    for (const std::string& block : recorded.inputs) {
        ExchangeResult result = process.exchange(block, patience);
        game.nanoseconds.push_back(result.nanoseconds);
        game.answers.push_back(std::move(result.answer));
    }
    game.peak_kib = process.peak_memory_kib();
    process.finish(patience);
    game.user_s = process.user_seconds();
    game.system_s = process.system_seconds();
    return game;
}

// The recorded sizes are running totals, so a block's share of the trace lies between the previous
// size and its own. With sizes 100, 250 and 400, block 1 gets the 150 bytes from offset 100 and
// block 2 the 150 bytes from offset 250. Trace bytes beyond the last recorded size go into no
// block.
FloorScript script_of(const PlayedGame& game, const std::string& trace, const Scenario& s) {
    FloorScript script;
    std::uintmax_t begin = 0;
    for (std::size_t block = 0; block < game.answers.size(); ++block) {
        BlockReplay replay;
        replay.answer = game.answers[block];
        // Capping the end at the length of the trace also keeps begin within it on the next pass;
        // substr would throw for a start beyond the end.
        const std::uintmax_t end = std::min<std::uintmax_t>(game.trace_sizes[block], trace.size());
        // A block during which the log did not grow gets an empty chunk. The comparison matters
        // because the subtraction is unsigned and would wrap round if the log had become shorter.
        const std::string_view chunk =
            std::string_view(trace).substr(begin, end > begin ? end - begin : 0);
        if (block == 0) {
            // The settings trace is written through one opening that empties
            // the file.
            replay.records.push_back({'w', std::string(chunk)});
        } else {
            // Turn chunks hold several records, and split_turn_trace needs the map's dimensions to
            // find where each ends. Keeping them apart lets the script carry one entry per record
            // instead of one per turn.
            for (std::string& record : split_turn_trace(chunk, s.rows, s.cols)) {
                replay.records.push_back({'a', std::move(record)});
            }
        }
        script.push_back(std::move(replay));
        begin = end;
    }
    return script;
}

// Takes its own copy because it sorts, so the caller's times stay in turn order. The result is one
// of the measured values, never an interpolation: for 10 turns the median is rank 5, the fifth
// smallest. For 60 turns the 99th percentile has rank ceil(59.4) = 60, which is the maximum.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    // Ranks count from 1 and the vector from 0. The clamp keeps p = 0 on the smallest value rather
    // than on an index before the start.
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

TurnStats stats_of(const std::vector<std::int64_t>& ns) {
    TurnStats stats;
    std::vector<double> turns_ms;
    for (std::size_t i = 0; i < ns.size(); ++i) {
        stats.total_s += static_cast<double>(ns[i]) / 1e9;
        // Block 0 carries the settings and the program's start, not a turn, so it would distort
        // the median and the maximum.
        if (i > 0) {
            turns_ms.push_back(static_cast<double>(ns[i]) / 1e6);
        }
    }
    stats.median_ms = percentile(turns_ms, 0.5);
    stats.p99_ms = percentile(turns_ms, 0.99);
    // A game with the settings block alone has no turn times, and dereferencing max_element of an
    // empty range would be undefined.
    stats.max_ms = turns_ms.empty() ? 0 : *std::max_element(turns_ms.begin(), turns_ms.end());
    return stats;
}

// Each block's faster time of two runs of the same input.
std::vector<std::int64_t> fastest(const PlayedGame& a, const PlayedGame& b) {
    // The result has as many blocks as the first run; a block that the second run lacks keeps its
    // first time. Times of 5 and 9 against 7 and 6 give 5 and 6, so the total can be lower than
    // that of either run.
    std::vector<std::int64_t> best = a.nanoseconds;
    for (std::size_t i = 0; i < best.size() && i < b.nanoseconds.size(); ++i) {
        best[i] = std::min(best[i], b.nanoseconds[i]);
    }
    return best;
}

// Adds no separators, so the saved files hold the exact bytes exchanged and can be compared with
// those of another build.
std::string concatenated(const std::vector<std::string>& pieces) {
    std::string all;
    for (const std::string& piece : pieces) {
        all += piece;
    }
    return all;
}

// The live game must come first: its inputs feed every replay, and its trace is needed to write
// the floor's script before the floor can start.
ScenarioResult run_scenario(const Scenario& s, const std::string& bot, const std::string& floor,
                            const fs::path& work) {
    // Progress goes to standard error so that standard output holds the tables alone.
    std::fprintf(stderr, "  %s: %dx%d, %d own ants, %d enemy ants, %d turns ...\n", s.name.c_str(),
                 s.rows, s.cols, s.own_ants, s.enemy_ants, s.turns);
    const fs::path base = work / s.name;
    fs::remove_all(base);
    const fs::path bot_dir = fresh_dir(base / "bot");
    const PlayedGame game = play_bot(s, bot, bot_dir);
    write_file(base / "input.txt", concatenated(game.inputs));
    write_file(bot_dir / "stdout", concatenated(game.answers));

    const std::string trace = read_file(bot_dir / "log.txt");
    const FloorScript script = script_of(game, trace, s);
    const fs::path script_path = base / "floor.script";
    save_floor_script(script, script_path.string());

    ScenarioResult result;
    result.s = s;
    result.peak_kib = game.peak_kib;
    for (const BlockReplay& block : script) {
        result.trace_records += block.records.size();
    }

    // Every program runs twice, the runs interleaved, and each turn keeps its
    // faster time: a busy machine then blurs the figures less.
    const std::string script_arg = script_path.string();
    // This directory is kept in a variable because its logs are compared with the bot's at the
    // end. The second runs of the floor and of the bot get directories of their own, so they
    // cannot overwrite either side of that comparison.
    const fs::path floor_dir = fresh_dir(base / "floor");
    const PlayedGame full = replay({floor, script_arg}, game, floor_dir);
    const PlayedGame bot_again = replay({bot}, game, fresh_dir(base / "bot-again"));
    const PlayedGame full_again = replay({floor, script_arg}, game, fresh_dir(base / "floor-2"));
    std::vector<PlayedGame> no_trace;
    std::vector<PlayedGame> bare;
    // Both rounds may use the same two directories, each emptied before use, because only the
    // times of these runs are read and those are held in memory.
    for (int run = 0; run < 2; ++run) {
        no_trace.push_back(
            replay({floor, script_arg, "--no-trace"}, game, fresh_dir(base / "floor-no-trace")));
        bare.push_back(replay({floor, script_arg, "--no-trace", "--no-echo"}, game,
                              fresh_dir(base / "floor-bare")));
    }
    // The figures assume that both bot runs did the same work. If the answers differ, the faster
    // time per block would mix two different games, so the scenario is abandoned.
    if (bot_again.answers != game.answers) {
        throw std::runtime_error(s.name + ": the bot answered the same input differently");
    }
    result.bot = stats_of(fastest(game, bot_again));
    result.floor = stats_of(fastest(full, full_again));
    result.user_s = std::min(game.user_s, bot_again.user_s);
    result.system_s = std::min(game.system_s, bot_again.system_s);
    result.floor_user_s = std::min(full.user_s, full_again.user_s);
    result.floor_system_s = std::min(full.system_s, full_again.system_s);
    const double bot_total = result.bot.total_s;
    const double no_trace_total = stats_of(fastest(no_trace[0], no_trace[1])).total_s;
    const double bare_total = stats_of(fastest(bare[0], bare[1])).total_s;
    // The trace's cost is what the floor saves without it, set against the bot's total. With
    // totals of 4.0 s for the bot, 2.0 s for the floor, 1.5 s without trace and 1.2 s without
    // trace and echo, the trace share is 0.125 and the echo share 0.075. Noise can make the
    // smaller job slower, and such a negative difference is reported as 0.
    result.trace_share = std::max(0.0, (result.floor.total_s - no_trace_total) / bot_total);
    result.echo_share = std::max(0.0, (no_trace_total - bare_total) / bot_total);
    // Compares the first floor run with the live game in three places: the answers, log.txt and
    // log_str.txt. A mismatch does not stop the run; it prints a warning under the tables and
    // makes the exit status 1.
    result.floor_identical =
        full.answers == game.answers && read_file(floor_dir / "log.txt") == trace &&
        read_file(floor_dir / "log_str.txt") == read_file(bot_dir / "log_str.txt");
    return result;
}

// The slope of the least-squares line through (log x, log y).
std::optional<double> growth_exponent(const std::vector<double>& x, const std::vector<double>& y) {
    // One point fixes no slope. The values of y must be positive for the logarithm, which
    // print_exponent sees to before it calls. As an example, sizes 100 and 200 with times 1 and 4
    // give log 4 / log 2 = 2, quadratic growth.
    if (x.size() < 2) {
        return std::nullopt;
    }
    double sx = 0;
    double sy = 0;
    double sxx = 0;
    double sxy = 0;
    const auto n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double lx = std::log(x[i]);
        const double ly = std::log(y[i]);
        sx += lx;
        sy += ly;
        sxx += lx * lx;
        sxy += lx * ly;
    }
    const double denominator = n * sxx - sx * sx;
    // The denominator is zero when all sizes are equal, where the line would be vertical and has
    // no slope.
    if (denominator == 0) {
        return std::nullopt;
    }
    return (n * sxy - sx * sy) / denominator;
}

void print_table(const std::string& title, const std::vector<ScenarioResult>& results) {
    std::printf("\n### %s\n\n", title.c_str());
    std::printf("| scenario | map | own | enemy | food | turns | median ms | p99 ms | max ms | "
                "total s | peak MiB |\n");
    std::printf("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const ScenarioResult& r : results) {
        std::printf("| %s | %dx%d | %d | %d | %d | %d | %.3f | %.3f | %.3f | %.2f | %.1f |\n",
                    r.s.name.c_str(), r.s.rows, r.s.cols, r.s.own_ants, r.s.enemy_ants, r.s.food,
                    r.s.turns, r.bot.median_ms, r.bot.p99_ms, r.bot.max_ms, r.bot.total_s,
                    static_cast<double>(r.peak_kib) / 1024.0);
    }
    std::printf("\n| scenario | floor median ms | floor total s | bot/floor | trace share | "
                "echo share | bot cpu s (user+sys) | floor cpu s (user+sys) |\n");
    std::printf("|---|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const ScenarioResult& r : results) {
        std::printf("| %s | %.3f | %.2f | %.2f | %.0f%% | %.0f%% | %.2f (%.2f+%.2f) | "
                    "%.2f (%.2f+%.2f) |\n",
                    r.s.name.c_str(), r.floor.median_ms, r.floor.total_s,
                    r.floor.total_s > 0 ? r.bot.total_s / r.floor.total_s : 0.0,
                    100.0 * r.trace_share, 100.0 * r.echo_share, r.user_s + r.system_s, r.user_s,
                    r.system_s, r.floor_user_s + r.floor_system_s, r.floor_user_s,
                    r.floor_system_s);
    }
    // The warnings wait until both tables are complete, since a line of text between rows would
    // end a Markdown table.
    for (const ScenarioResult& r : results) {
        if (!r.floor_identical) {
            std::printf("\nwarning: the floor of %s did not write the bot's bytes\n",
                        r.s.name.c_str());
        }
    }
}

// Expects the results in ascending order of size, because the ranges printed at the end pair each
// one with its predecessor. The fits are useful only where size_of is the one thing that varies
// between the scenarios.
void print_exponent(const std::string& what, const std::vector<ScenarioResult>& results,
                    double (*size_of)(const Scenario&)) {
    std::vector<double> x;
    std::vector<double> bot;
    std::vector<double> logic_x;
    std::vector<double> logic;
    for (const ScenarioResult& r : results) {
        x.push_back(size_of(r.s));
        // The lower bound keeps the logarithm finite if a median comes out as zero.
        bot.push_back(std::max(r.bot.median_ms, 1e-6));
        // Where the bot is within a few percent of its floor, the difference
        // is noise rather than game logic.
        if (r.bot.median_ms > 1.05 * r.floor.median_ms) {
            // The logic times have their own list of sizes because points may be skipped, and x
            // and y must stay paired. With a floor of 2.00 ms the limit is 2.10 ms: a bot at 2.08
            // ms is left out, one at 3.00 ms adds a point of 1.00 ms. The same condition keeps
            // these differences above zero.
            logic_x.push_back(size_of(r.s));
            logic.push_back(r.bot.median_ms - r.floor.median_ms);
        }
    }
    if (const auto e_bot = growth_exponent(x, bot)) {
        std::printf("\nGrowth exponent of the median turn time with %s: %.2f", what.c_str(),
                    *e_bot);
        if (const auto e_logic = growth_exponent(logic_x, logic)) {
            std::printf("; of the game logic alone (bot minus floor, over the %zu sizes where "
                        "it stands out of the noise): %.2f",
                        logic_x.size(), *e_logic);
        }
        std::printf("\n");
    }
    // Between neighbouring sizes, so that a range where the time grows
    // faster shows.
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (const auto e = growth_exponent({x[i - 1], x[i]}, {bot[i - 1], bot[i]})) {
            std::printf("%s %.0f to %.0f: %.2f\n", i == 1 ? "By range:" : "         ", x[i - 1],
                        x[i], *e);
        }
    }
}

// Builds a square map; turns, water, hills, seed and the other fields keep the defaults of
// Scenario unless the caller sets them.
Scenario make(const std::string& name, std::int32_t side, std::int32_t own, std::int32_t enemies,
              std::int32_t food) {
    Scenario s;
    s.name = name;
    s.rows = side;
    s.cols = side;
    s.own_ants = own;
    s.enemy_ants = enemies;
    s.food = food;
    return s;
}

// Games of every shape, drawn from a fixed seed, for comparing the output of
// two builds byte for byte: maps from 10x10 to 400x400, 1 to 10,000 own ants,
// with and without food, enemies, water, enemy hills and the twenty-turn
// stall. The largest get fewer turns.
std::vector<Scenario> compare_games() {
    // Every game depends on all draws before it, so adding, removing or reordering a pick changes
    // the games that follow. Two builds are comparable only when both were given the same list.
    Rng draw(2024);
    // Both ends can be drawn: pick(0, 9) asks for one of 10 values, which matches the ten entries
    // of sides.
    const auto pick = [&draw](std::int32_t low, std::int32_t high) {
        return low +
               static_cast<std::int32_t>(draw.below(static_cast<std::uint32_t>(high - low + 1)));
    };
    constexpr std::int32_t sides[] = {10, 16, 24, 40, 60, 100, 150, 200, 300, 400};
    std::vector<Scenario> games;
    for (std::int32_t game = 0; game < 60; ++game) {
        Scenario s;
        s.name = "compare-" + std::to_string(game);
        s.rows = sides[static_cast<std::size_t>(pick(0, 9))];
        // Every third game is square and draws no second side, so the number of draws differs from
        // game to game.
        s.cols = game % 3 == 0 ? s.rows : sides[static_cast<std::size_t>(pick(0, 9))];
        const std::int64_t land = static_cast<std::int64_t>(s.rows) * s.cols / 2;
        // Own ants are limited to an eighth of the cells: 12 on a 10x10 map, where half the cells
        // are 50 and a quarter of that is 12. From 300x300 upwards the limit of 10,000 applies
        // instead.
        s.own_ants = static_cast<std::int32_t>(std::min<std::int64_t>(pick(1, 10000), land / 4));
        // Three games in four divide the number by up to 50, so that small colonies appear on
        // large maps too. The lower bound of 1 is needed because the division can give 0.
        s.own_ants = std::max(1, game % 4 == 0 ? s.own_ants : s.own_ants / pick(1, 50));
        s.enemy_ants = pick(0, 3) == 0 ? 0 : std::min(pick(0, 2000), s.own_ants + 10);
        s.food = pick(0, 2) == 0 ? 0 : pick(1, 200);
        s.water_percent = pick(0, 30);
        s.players = pick(2, 6);
        s.hills = pick(1, 3);
        s.enemy_hills = pick(0, 2) == 0 ? pick(1, 300) : 0;
        s.enemy_hills_from = pick(0, 3) == 0 ? 0 : pick(1, 30);
        s.change_every = pick(0, 4) == 0 ? 0 : pick(3, 9);
        // A 300x300 map has exactly 90,000 cells and can still get 20 to 60 turns; 300x400 gets
        // 10, as does any game with more than 3,000 own ants.
        s.turns = s.own_ants > 3000 || s.rows * s.cols > 90000 ? 10 : pick(20, 60);
        s.seed = draw.next();
        const std::int64_t objects = static_cast<std::int64_t>(s.players) * s.hills +
                                     s.enemy_hills + s.own_ants + s.enemy_ants + s.food +
                                     s.own_ants / 10 + 2;
        // Objects leave a tenth of the land free, as the world asks.
        if (objects * 10 >
            static_cast<std::int64_t>(s.rows) * s.cols * (100 - s.water_percent) * 9 / 100) {
            // On a 10x10 map with 30% water the right-hand side is 100 * 70 * 9 / 100 = 63, so 6
            // objects pass and 7 lead here. The own ants are left alone, having been limited by
            // the map's size above.
            s.enemy_hills = 0;
            s.food = std::min(s.food, 20);
            s.enemy_ants = std::min(s.enemy_ants, 20);
        }
        games.push_back(s);
    }
    // And the largest sizes, in every phase of play.
    for (const char* big :
         {"compare-explore-10000:rows=400,cols=400,ants=10000,enemies=0,food=0,water=30,"
          "enemy_hills_from=0,turns=10",
          "compare-hunt-10000:rows=400,cols=400,ants=10000,enemies=2000,food=100,"
          "enemy_hills_from=0,turns=10",
          "compare-hills-10000:rows=400,cols=400,ants=10000,enemies=500,food=100,enemy_hills=300,"
          "enemy_hills_from=3,turns=10",
          "compare-stall-5000:rows=300,cols=300,ants=5000,enemies=100,food=0,change=0,"
          "enemy_hills_from=0,turns=30"}) {
        games.push_back(parse_scenario(big));
    }
    return games;
}

// Scenario names become directory names under the work directory, and a game deletes the directory
// it is about to use, so two scenarios of the same name in one run would leave only the later
// one's files.
std::vector<Scenario> suite(const std::string& name) {
    if (name == "smoke") {
        Scenario s = make("smoke", 20, 10, 10, 10);
        s.turns = 12;
        s.enemy_hills_from = 6;
        return {s};
    }
    if (name == "sizes") {
        return {make("20x20-10", 20, 10, 10, 10), make("50x50-100", 50, 100, 100, 30),
                make("100x100-1000", 100, 1000, 1000, 100),
                make("200x200-2000", 200, 2000, 2000, 200)};
    }
    // Only the own ants vary here, and only the side of the map in the next suite, so that run can
    // fit a growth exponent to each. The sizes suite changes everything at once and gets none.
    if (name == "ants") {
        return {make("ants-10", 200, 10, 500, 100), make("ants-100", 200, 100, 500, 100),
                make("ants-1000", 200, 1000, 500, 100), make("ants-2000", 200, 2000, 500, 100)};
    }
    if (name == "map") {
        return {make("map-20", 20, 100, 50, 20), make("map-50", 50, 100, 50, 20),
                make("map-100", 100, 100, 50, 20), make("map-200", 200, 100, 50, 20)};
    }
    if (name == "check") {
        // Games that take every path of the bot, for comparing the output of
        // two builds byte for byte rather than for their times.
        return {
            parse_scenario("check-big:rows=200,cols=200,ants=2000,enemies=2000,food=200,hills=2"),
            parse_scenario("check-stall:rows=100,cols=100,ants=500,enemies=500,food=50,change=0,"
                           "turns=60,enemy_hills_from=45"),
            parse_scenario("check-explore:rows=150,cols=150,ants=1500,enemies=0,food=0,"
                           "enemy_hills_from=0,water=15"),
            parse_scenario("check-hunt:rows=100,cols=100,ants=800,enemies=300,food=0,"
                           "enemy_hills_from=0"),
            parse_scenario("check-food:rows=30,cols=30,ants=6,enemies=5,food=20,change=7,"
                           "turns=150"),
            parse_scenario("check-hills:rows=60,cols=60,ants=300,enemies=200,food=30,hills=3,"
                           "players=6,enemy_hills_from=2,water=20")};
    }
    if (name == "compare") {
        return compare_games();
    }
    if (name == "hills") {
        return {parse_scenario("hills-300:rows=200,cols=200,ants=2000,enemies=500,food=100,"
                               "enemy_hills=300,turns=10,enemy_hills_from=1"),
                parse_scenario("hills-20000:rows=400,cols=400,ants=5000,enemies=0,food=0,"
                               "enemy_hills=20000,turns=10,enemy_hills_from=1")};
    }
    if (name == "explore") {
        std::vector<Scenario> ladder;
        // The steps must stay in ascending order for the exponents that print_exponent gives
        // between neighbours.
        for (const std::int32_t ants : {1000, 2000, 5000, 10000, 20000}) {
            ladder.push_back(parse_scenario("explore-" + std::to_string(ants) +
                                            ":rows=400,cols=400,enemies=0,food=0,water=30,"
                                            "enemy_hills_from=0,turns=10,ants=" +
                                            std::to_string(ants)));
        }
        return ladder;
    }
    throw std::invalid_argument("unknown suite \"" + name +
                                "\" (smoke, sizes, ants, map, hills, explore, check, compare)");
}

// Suites without a title of their own, such as smoke and check, are headed by their name.
std::string suite_title(const std::string& name) {
    if (name == "sizes") {
        return "From 20x20 with 10 ants to 200x200 with 2,000 own and 2,000 enemy ants";
    }
    if (name == "ants") {
        return "Own ants (200x200 map, 500 enemy ants)";
    }
    if (name == "map") {
        return "Map size (100 own ants, 50 enemy ants)";
    }
    if (name == "hills") {
        return "Many enemy hills in view";
    }
    if (name == "explore") {
        return "Exploration at 400x400 (30% water, no food, no enemies)";
    }
    return name;
}

struct Options {
    std::string bot;
    std::string floor;
    std::vector<std::string> suites;
    std::vector<Scenario> scenarios;
    std::optional<std::int32_t> turns;
    fs::path work = "bench-work";
    bool play_only = false;
};

// Options that take a value may be repeated: suites and scenarios add up, while for the others the
// last one counts. Every error is thrown as invalid_argument, which main answers with the usage
// text.
Options parse_options(int argc, char** argv) {
    Options opts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Handled before the check for a following argument, because this is the one option
        // without a value and may stand last.
        if (arg == "--play-only") {
            opts.play_only = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument("\"" + arg + "\" needs a value or is unknown");
        }
        const std::string value = argv[++i];
        if (arg == "--bot") {
            opts.bot = value;
        } else if (arg == "--floor") {
            opts.floor = value;
        } else if (arg == "--suite") {
            opts.suites.push_back(value);
        } else if (arg == "--scenario") {
            opts.scenarios.push_back(parse_scenario(value));
        } else if (arg == "--turns") {
            // atoi gives 0 for text that does not start with a number, and the range check then
            // rejects it.
            const int turns = std::atoi(value.c_str());
            if (turns < 1 || turns > 100000) {
                throw std::invalid_argument("--turns must be 1 to 100000");
            }
            opts.turns = turns;
        } else if (arg == "--work") {
            opts.work = value;
        } else {
            throw std::invalid_argument("unknown option \"" + arg + "\"");
        }
    }
    if (opts.bot.empty() || (opts.floor.empty() && !opts.play_only)) {
        throw std::invalid_argument("--bot and --floor are needed (--bot alone with --play-only)");
    }
    // The default suites apply only when neither a suite nor a scenario was asked for; a single
    // --scenario therefore runs alone.
    if (opts.suites.empty() && opts.scenarios.empty()) {
        opts.suites = {"sizes", "ants", "map", "hills", "explore"};
    }
    return opts;
}

void apply_turns(std::vector<Scenario>& scenarios, std::optional<std::int32_t> turns) {
    if (!turns) {
        return;
    }
    for (Scenario& s : scenarios) {
        s.turns = *turns;
        // The turn from which enemy hills appear moves with the length of the game, replacing the
        // scenario's own value: 12 turns give 6, and 1 turn gives 1 because half of it would round
        // down to 0.
        s.enemy_hills_from = std::max(1, *turns / 2);
    }
}

// Plays each game once against the bot and keeps its input and the bot's
// output, for comparing two builds with bench/same_output.sh.
int record_games(const Options& opts, const std::string& bot) {
    std::vector<Scenario> scenarios = opts.scenarios;
    // All suites are expanded before the first game starts, so an unknown name fails before any
    // directory is emptied.
    for (const std::string& name : opts.suites) {
        for (const Scenario& s : suite(name)) {
            scenarios.push_back(s);
        }
    }
    apply_turns(scenarios, opts.turns);
    for (const Scenario& s : scenarios) {
        const fs::path base = opts.work / s.name;
        fs::remove_all(base);
        const PlayedGame game = play_bot(s, bot, fresh_dir(base / "bot"));
        write_file(base / "input.txt", concatenated(game.inputs));
        write_file(base / "bot" / "stdout", concatenated(game.answers));
        std::printf("%s: %dx%d, %d own ants, %d enemy ants, %d food, %d%% water, %d turns\n",
                    s.name.c_str(), s.rows, s.cols, s.own_ants, s.enemy_ants, s.food,
                    s.water_percent, s.turns);
    }
    return 0;
}

int run(const Options& opts) {
    // Resolved against the runner's own directory, since each game hands BotProcess a different
    // directory to work in.
    const std::string bot = fs::absolute(opts.bot).string();
    fs::create_directories(opts.work);
    if (opts.play_only) {
        return record_games(opts, bot);
    }
    const std::string floor = fs::absolute(opts.floor).string();
    bool all_identical = true;
    // Takes the scenarios by value because apply_turns edits them, while the options stay
    // constant. One scenario whose floor differs turns all_identical false for the rest of the
    // run, but the remaining scenarios are still measured.
    const auto run_all = [&](std::vector<Scenario> scenarios) {
        apply_turns(scenarios, opts.turns);
        std::vector<ScenarioResult> results;
        for (const Scenario& s : scenarios) {
            results.push_back(run_scenario(s, bot, floor, opts.work));
            all_identical = all_identical && results.back().floor_identical;
        }
        return results;
    };
    for (const std::string& name : opts.suites) {
        const std::vector<ScenarioResult> results = run_all(suite(name));
        print_table(suite_title(name), results);
        if (name == "ants" || name == "explore") {
            print_exponent("own ants", results,
                           [](const Scenario& s) { return static_cast<double>(s.own_ants); });
        }
        if (name == "map") {
            print_exponent("map cells (rows x cols)", results,
                           [](const Scenario& s) { return static_cast<double>(s.rows) * s.cols; });
        }
        // Standard output is usually buffered in full when it goes to a file or a pipe; flushing
        // shows each suite's tables before the next long suite begins.
        std::fflush(stdout);
    }
    if (!opts.scenarios.empty()) {
        print_table("Chosen scenarios", run_all(opts.scenarios));
    }
    return all_identical ? 0 : 1;
}

} // namespace

} // namespace bench

// The handler for invalid_argument must stand first, because that type derives from std::exception
// and the general handler would catch it. Status 2 means wrong usage; status 1 means a failed run
// or a floor whose output differed from the bot's.
int main(int argc, char** argv) {
    try {
        return bench::run(bench::parse_options(argc, argv));
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "vorlith-bench: %s\n", error.what());
        std::fprintf(stderr, "usage: vorlith-bench --bot PATH --floor PATH [--suite NAME]... "
                             "[--scenario NAME:key=value,...]... [--turns N] [--work DIR]\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlith-bench: %s\n", error.what());
        return 1;
    }
}
