// Micro-benchmarks of the hot paths of a turn, on the library the bot runs:
// the map dump, the turn-state scan, the per-ant searches of the turn driver,
// move resolution's cell test, and the trace writes. They run in a scratch
// folder of their own, since the bot writes its trace into the working
// directory.
//
// The turn-driver benchmarks measure the game logic without the trace: there
// the process may open no more files, so that every record costs one opening
// that fails at once (the trace benchmarks measure the records themselves).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bench/world.hpp"
#include "game/ants.hpp"
#include "game/orders.hpp"
#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"
#include "tests/support/scratch_directory.hpp"

namespace fs = std::filesystem;

namespace {

// The scratch folder, with log.txt either a file or, for the logic-only
// benchmarks, a folder that cannot be opened for writing.
class Scratch {
public:
    Scratch() {
        fs::current_path(folder_.path());
        orders_ = std::fopen("/dev/null", "w");
        // Each record of the logic-only benchmarks would warn once.
        std::freopen("/dev/null", "w", stderr);
    }
    ~Scratch() {
        allow_openings();
        std::fclose(orders_);
    }
    std::FILE* orders() const { return orders_; }

    void trace_to_file() {
        allow_openings();
        std::error_code ignored;
        fs::remove(folder_ / "log.txt", ignored);
        std::fclose(std::fopen("log.txt", "w"));
    }
    // No file can be opened until trace_to_file(): each record then costs a
    // failed opening that the kernel refuses before it looks at any path.
    void trace_nowhere() {
        allow_openings();
        int highest = 2;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
        }
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        saved_limit_ = limit.rlim_cur;
        limit.rlim_cur = static_cast<rlim_t>(highest) + 1;
        setrlimit(RLIMIT_NOFILE, &limit);
        limited_ = true;
        // The listing's own descriptor was among those counted; whatever
        // slot is still free below the limit is taken here.
        for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
            fillers_.push_back(fd);
        }
    }

private:
    void allow_openings() {
        if (limited_) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = saved_limit_;
            setrlimit(RLIMIT_NOFILE, &limit);
            limited_ = false;
        }
        for (const int fd : fillers_) {
            close(fd);
        }
        fillers_.clear();
    }

    support::ScratchDirectory folder_{"vorlith-micro"};
    rlim_t saved_limit_ = 0;
    bool limited_ = false;
    std::vector<int> fillers_;
    std::FILE* orders_ = nullptr;
};

Scratch& folder() {
    static Scratch instance;
    return instance;
}

game::game_setup land(std::int32_t side) {
    game::game_setup setup;
    setup.rows = side;
    setup.cols = side;
    setup.map = {true, side, side,
                 std::vector<unsigned char>(
                     static_cast<std::size_t>(side) * static_cast<std::size_t>(side), '.')};
    return setup;
}

// Distinct random cells of a side x side map.
std::vector<game::position> cells(std::int32_t side, std::size_t count, std::uint64_t seed) {
    bench::Rng rng(seed);
    const auto width = static_cast<std::size_t>(side);
    std::vector<unsigned char> used(width * width, 0);
    std::vector<game::position> out;
    while (out.size() < count) {
        const auto r = static_cast<std::int32_t>(rng.below(static_cast<std::uint32_t>(side)));
        const auto c = static_cast<std::int32_t>(rng.below(static_cast<std::uint32_t>(side)));
        unsigned char& u = used[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)];
        if (u == 0) {
            u = 1;
            out.push_back({r, c});
        }
    }
    return out;
}

// A turn's object lines: own ants, enemy ants and food at random cells.
std::string turn_lines(std::int32_t side, std::size_t own, std::size_t enemies, std::size_t food) {
    std::string text;
    const std::vector<game::position> all = cells(side, own + enemies + food, 7);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const game::position p = all[i];
        if (i < own) {
            text += "a " + std::to_string(p.row) + " " + std::to_string(p.col) + " 0\n";
        } else if (i < own + enemies) {
            text += "a " + std::to_string(p.row) + " " + std::to_string(p.col) + " 1\n";
        } else {
            text += "f " + std::to_string(p.row) + " " + std::to_string(p.col) + "\n";
        }
    }
    text += "go\n";
    return text;
}

// The turn state of a side x side map after a turn block with the objects.
struct Fixture {
    game::game_setup setup;
    game::turn_state state;
};

Fixture turn_of(std::int32_t side, std::size_t own, std::size_t enemies, std::size_t food) {
    folder().trace_nowhere();
    Fixture f{land(side), {}};
    f.state.last_ant_id = -1;
    game::_init_map(turn_lines(side, own, enemies, food), f.setup);
    game::_init_game(f.setup, f.state);
    return f;
}

void BM_map_dump(benchmark::State& st) {
    const auto side = static_cast<std::int32_t>(st.range(0));
    const std::size_t ants = static_cast<std::size_t>(side) * static_cast<std::size_t>(side) / 20;
    Fixture f = turn_of(side, ants, 0, 0);
    const std::string lines = turn_lines(side, ants, 0, 0);
    folder().trace_to_file();
    std::int64_t done = 0;
    for (auto _ : st) {
        game::_init_map(lines, f.setup);
        // Keep the trace file small; its growth is not what is measured.
        if (++done % 512 == 0) {
            st.PauseTiming();
            folder().trace_to_file();
            st.ResumeTiming();
        }
    }
    st.SetBytesProcessed(st.iterations() * side * (side + 1));
}
BENCHMARK(BM_map_dump)->Arg(20)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_turn_state_scan(benchmark::State& st) {
    const auto ants = static_cast<std::size_t>(st.range(0));
    Fixture f = turn_of(200, ants, ants, 200);
    for (auto _ : st) {
        // The ants stand where the last turn left them, so every id is
        // looked up and found.
        game::_init_game(f.setup, f.state);
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(ants));
}
BENCHMARK(BM_turn_state_scan)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// One call of the turn driver with every ant in the enemy-ant branch: the
// nearest-enemy search, the regroup scan and move resolution for each ant.
void BM_do_turn_enemy_ants(benchmark::State& st) {
    const auto ants = static_cast<std::size_t>(st.range(0));
    const Fixture start = turn_of(200, ants, ants, 0);
    Fixture f = start;
    for (auto _ : st) {
        st.PauseTiming();
        f.state.my_ants = start.state.my_ants;
        vorlith::reset();
        st.ResumeTiming();
        vorlith::do_turn(f.state, f.setup, folder().orders());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(ants));
}
BENCHMARK(BM_do_turn_enemy_ants)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// One call of the turn driver with every ant exploring and no food in sight,
// after earlier turns left one explorer record per ant.
void BM_do_turn_explore(benchmark::State& st) {
    const auto ants = static_cast<std::size_t>(st.range(0));
    const Fixture start = turn_of(200, ants, 0, 0);
    Fixture f = start;
    vorlith::reset();
    vorlith::do_turn(f.state, f.setup, folder().orders());
    const vorlith::explorer_list explorers = vorlith::explorers;
    const std::vector<game::my_ant> moved = f.state.my_ants;
    for (auto _ : st) {
        st.PauseTiming();
        f.state.my_ants = moved;
        vorlith::reset();
        vorlith::turn = 2;
        vorlith::ants_amount = static_cast<std::int32_t>(ants);
        vorlith::explorers = explorers;
        st.ResumeTiming();
        vorlith::do_turn(f.state, f.setup, folder().orders());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(ants));
}
BENCHMARK(BM_do_turn_explore)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Move resolution's test of one cell, half-way through a turn: half of the
// ants have stayed and claimed their cells, and the cell is free.
void BM_possible_move(benchmark::State& st) {
    const auto ants = static_cast<std::size_t>(st.range(0));
    Fixture f = turn_of(200, ants, 0, 0);
    vorlith::reset();
    vorlith::move_resolution moves(f.state, f.setup, folder().orders());
    for (std::size_t i = 0; i < ants / 2; ++i) {
        moves.stay(static_cast<std::int32_t>(i));
    }
    game::position free_cell{0, 0};
    while (f.setup.map.at(free_cell.row, free_cell.col) != '.') {
        ++free_cell.col;
    }
    for (auto _ : st) {
        benchmark::DoNotOptimize(moves.possible_move(free_cell));
    }
}
BENCHMARK(BM_possible_move)->Arg(100)->Arg(1000)->Arg(2000);

void BM_distance(benchmark::State& st) {
    const game::game_setup setup = land(200);
    const std::vector<game::position> all = cells(200, 1024, 3);
    std::size_t i = 0;
    for (auto _ : st) {
        const game::position a = all[i & 1023U];
        const game::position b = all[(i + 1) & 1023U];
        benchmark::DoNotOptimize(game::distance(a.row, a.col, b.row, b.col, setup));
        ++i;
    }
}
BENCHMARK(BM_distance);

// One trace record: an opening of log.txt, one write, a close.
void BM_trace_record(benchmark::State& st) {
    folder().trace_to_file();
    std::int64_t done = 0;
    for (auto _ : st) {
        game::trace::record("\nturn ", 17, " - MOVE a(", 1234, "): [", 56, ",", 78, "]->[", 57, ",",
                            78, "]");
        if (++done % 65536 == 0) {
            st.PauseTiming();
            folder().trace_to_file();
            st.ResumeTiming();
        }
    }
}
BENCHMARK(BM_trace_record)->Unit(benchmark::kMicrosecond);

// What a record costs the logic-only benchmarks: a failed opening.
void BM_trace_record_unopenable(benchmark::State& st) {
    folder().trace_nowhere();
    for (auto _ : st) {
        game::trace::record("\nturn ", 17, " - MOVE a(", 1234, "): [", 56, ",", 78, "]->[", 57, ",",
                            78, "]");
    }
}
BENCHMARK(BM_trace_record_unopenable)->Unit(benchmark::kMicrosecond);

// One line of the input echo, the same way.
void BM_trace_echo(benchmark::State& st) {
    folder().trace_to_file();
    std::int64_t done = 0;
    for (auto _ : st) {
        game::trace::echo("a 123 45 0\n");
        if (++done % 65536 == 0) {
            st.PauseTiming();
            std::remove("log_str.txt");
            st.ResumeTiming();
        }
    }
}
BENCHMARK(BM_trace_echo)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
