// The cost of writing a large game's replay and live trace: a 200 x 200 map of
// eight players played for 500 turns by ants that wander at random (some
// five thousand ants in all), with two standard error lines per player and
// turn, one of them a drawing order. The game is played once; each benchmark
// writes what it is about again and again.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/world.hpp"
#include "map/generator.hpp"
#include "replay/live_trace.hpp"
#include "replay/replay.hpp"
#include "tests/support/scratch_directory.hpp"

namespace arena {
namespace {

constexpr int kTurns = 500;
constexpr Direction kDirections[] = {Direction::north, Direction::south, Direction::east,
                                     Direction::west};

Settings game_settings() {
    Settings settings;
    settings.turns = kTurns;
    settings.food_rate = 20;
    return settings;
}

MapData game_map() {
    GeneratorOptions options;
    options.players = 8;
    options.rows = 200;
    options.cols = 200;
    options.seed = 5;
    options.hills_per_player = 2;
    return generate_map(options);
}

std::vector<Move> random_moves(const World& world, Rng& rng) {
    std::vector<Move> moves;
    for (const int ant : world.live_ants()) {
        const std::uint64_t pick = rng.below(5);
        if (pick < 4) {
            moves.push_back({ant, kDirections[pick]});
        }
    }
    return moves;
}

// What every player's bot writes in a turn: a line of text and a drawing.
void write_stderr(std::vector<std::vector<StderrLine>>& lines, const World& world) {
    for (std::size_t p = 0; p < lines.size(); ++p) {
        const int turn = world.turn();
        lines[p].push_back({turn, "turn " + std::to_string(turn) + ": thinking \"hard\""});
        lines[p].push_back({turn, "#draw line " + std::to_string(turn % 200) + " 3 40 " +
                                      std::to_string(p) + " orange"});
    }
}

StderrByPlayer spans(const std::vector<std::vector<StderrLine>>& lines) {
    return StderrByPlayer(lines.begin(), lines.end());
}

// The game, played once, and what its recording needs at each turn.
struct RecordedGame {
    MapData map = game_map();
    Settings settings = game_settings();
    World world{map, settings};
    std::vector<std::vector<int>> scores;
    std::vector<std::vector<StderrLine>> stderr_lines =
        std::vector<std::vector<StderrLine>>(static_cast<std::size_t>(map.players));
    GameResult result;

    // Plays the game, calling each_turn after every resolution.
    template <typename EachTurn> void play(EachTurn each_turn) {
        Rng rng(17);
        result.players.resize(static_cast<std::size_t>(map.players));
        record_scores();
        write_stderr(stderr_lines, world);
        while (world.turn() < kTurns) {
            world.resolve(random_moves(world, rng));
            record_scores();
            write_stderr(stderr_lines, world);
            for (PlayerResult& player : result.players) {
                player.answer_us.push_back(Micros(250));
            }
            each_turn();
        }
        result.turns = world.turn();
    }

    void record_scores() {
        std::vector<int> row;
        for (int p = 0; p < world.players(); ++p) {
            row.push_back(world.score(p));
        }
        scores.push_back(std::move(row));
    }
};

const RecordedGame& finished_game() {
    static const RecordedGame game = [] {
        RecordedGame played;
        played.play([] {});
        return played;
    }();
    return game;
}

void ReplayJsonOfALargeGame(benchmark::State& state) {
    const RecordedGame& game = finished_game();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string replay = replay_json(game.world, game.settings, game.result, game.scores,
                                               spans(game.stderr_lines));
        bytes = replay.size();
        benchmark::DoNotOptimize(replay.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["ants"] = static_cast<double>(game.world.ants().size());
}
BENCHMARK(ReplayJsonOfALargeGame)->Unit(benchmark::kMillisecond);

// The turn records of the whole game, timed alone (the game's own turns are
// not counted).
void LiveTraceOfALargeGame(benchmark::State& state) {
    const support::ScratchDirectory folder("replay-bench");
    for (auto _ : state) {
        RecordedGame game;
        std::optional<LiveTrace> trace;
        trace.emplace(folder.path(), game.world, game.result.players, spans(game.stderr_lines),
                      "{}");
        std::chrono::steady_clock::duration spent{};
        game.play([&] {
            const auto start = std::chrono::steady_clock::now();
            trace->add_turn(game.world, game.result.players, spans(game.stderr_lines));
            spent += std::chrono::steady_clock::now() - start;
        });
        trace->finish("over");
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
}
BENCHMARK(LiveTraceOfALargeGame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace arena

BENCHMARK_MAIN();
