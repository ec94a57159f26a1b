// The arena's own speed: whole games against bots that only answer "go", on
// maps that keep a given number of ants alive, timed turn by turn from inside
// the engine. What is measured is what the arena does in a turn: the views,
// the exchange through the pipes, the resolution.
//
//     arena-bench [--bot PATH] [--ants N]... [--turns N] [--games N] [--engine]
//                 [--watch] [--stalled N]
//
// --ants picks sizes from the table below (default: all of them); --bot is the
// idle bot (default: arena-bench-idle-bot beside this program). Each size
// plays --games games (default 3) and prints the median of their figures and
// the fastest game. --engine leaves the bots out and times only what the
// engine computes: the views and the resolution. --watch writes the game's
// live trace and serves it as `arena play --watch` does; --stalled N also
// adds N pages that ask for the whole trace again and again and never read
// an answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/arena_bench_main.hpp"
#include "match/game.hpp"
#include "process/child.hpp"
#include "protocol/views.hpp"
#include "tests/support/scratch_directory.hpp"
#include "util/clock.hpp"
#include "util/median.hpp"
#include "watch/server.hpp"

namespace fs = std::filesystem;

namespace {

// A map of two players whose ants stand on every fourth cell of every fourth
// row: no two are within attack reach, so none die, and the only new ants are
// the one each hill can spawn before the spawned ant stands on it for good.
struct Size {
    int ants;
    int rows;
    int cols;
};

constexpr Size kSizes[] = {{200, 40, 80}, {2'000, 160, 200}, {10'000, 400, 400}};
constexpr int kSpacing = 4;

struct Options {
    fs::path bot;
    std::vector<Size> sizes;
    int turns = 100;
    int games = 3;
    bool engine = false;
    bool watch = false;
    int stalled = 0;
};

// Water fills three cells of every fourth row between the ants' columns, 3/16
// of the map, so that the first views carry water as real maps make them do.
bool is_water(int row, int col) {
    return row % kSpacing == 2 && col % kSpacing != 0;
}

arena::MapData lattice_map(const Size& size) {
    arena::MapData map;
    map.rows = size.rows;
    map.cols = size.cols;
    map.players = 2;
    map.water.resize(static_cast<std::size_t>(size.rows) * static_cast<std::size_t>(size.cols));
    const int half = size.cols / 2;
    for (int row = 0; row < size.rows; ++row) {
        for (int col = 0; col < size.cols; ++col) {
            const std::size_t cell =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(size.cols) +
                static_cast<std::size_t>(col);
            map.water[cell] = is_water(row, col) ? 1 : 0;
            if (row == 1 && (col == 1 || col == half + 1)) {
                map.hills.push_back({row, col, col < half ? 0 : 1});
            }
            if (row % kSpacing == 0 && col % kSpacing == 0) {
                map.ants.push_back({row, col, col < half ? 0 : 1});
            }
        }
    }
    return map;
}

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
    return arena::median(std::move(values)).value_or(0);
}

// One game's figures, over turns 2 to the last: the first turn carries the
// water and is timed from the load, which is not a turn's work.
struct GameFigures {
    double turn_ms = 0;
    double turns_per_s = 0;
    double arena_cpu_ms = 0;
    double bots_cpu_share = 0;
    double ants = 0;

    double us_per_ant() const { return turn_ms * 1000 / ants; }
    double cpu_us_per_ant() const { return arena_cpu_ms * 1000 / ants; }
};

// Wall and processor time from the end of one turn to the end of the next.
class TurnTimes {
public:
    void turn_ended(int turn, std::size_t ants) {
        const arena::MonoTime wall = arena::now_us();
        const double cpu = cpu_seconds(RUSAGE_SELF);
        if (turn == 1) {
            first_wall_ = wall;
        } else {
            wall_ms_.push_back(static_cast<double>((wall - last_wall_).count()) / 1000);
            cpu_ms_.push_back((cpu - last_cpu_) * 1000);
            ants_.push_back(static_cast<double>(ants));
        }
        last_wall_ = wall;
        last_cpu_ = cpu;
    }
    bool empty() const { return wall_ms_.empty(); }

    GameFigures figures(double bots_cpu_share) const {
        GameFigures figures;
        figures.turn_ms = median(wall_ms_);
        figures.turns_per_s = static_cast<double>(wall_ms_.size()) /
                              (static_cast<double>((last_wall_ - first_wall_).count()) / 1e6);
        figures.arena_cpu_ms = median(cpu_ms_);
        figures.bots_cpu_share = bots_cpu_share;
        figures.ants = median(ants_);
        return figures;
    }

private:
    std::vector<double> wall_ms_;
    std::vector<double> cpu_ms_;
    std::vector<double> ants_;
    arena::MonoTime first_wall_;
    arena::MonoTime last_wall_;
    double last_cpu_ = 0;
};

arena::Settings bench_settings(const Options& options) {
    arena::Settings settings;
    settings.turns = options.turns;
    settings.seed = 1;
    return settings;
}

std::string map_name(const Size& size) {
    return "lattice-" + std::to_string(size.rows) + "x" + std::to_string(size.cols);
}

// A page that never reads: it asks for the whole live trace many times over
// in one go, so that the server's answers fill the connection and wait.
class StalledPage {
public:
    explicit StalledPage(int port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
            throw std::runtime_error("cannot reach the watch server");
        }
        std::string requests;
        for (int i = 0; i < 64; ++i) {
            requests +=
                "GET /live?from=0 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        }
        if (::send(socket_, requests.data(), requests.size(), MSG_NOSIGNAL) < 0) {
            throw std::runtime_error("cannot ask the watch server");
        }
    }
    StalledPage(const StalledPage&) = delete;
    StalledPage& operator=(const StalledPage&) = delete;
    ~StalledPage() { ::close(socket_); }

private:
    int socket_;
};

GameFigures play(const Options& options, const Size& size) {
    const support::ScratchDirectory folder("arena-bench");
    arena::GameOptions game;
    game.map = lattice_map(size);
    game.map_file = map_name(size);
    game.settings = bench_settings(options);
    game.folder = folder.path() / game.map_file;
    const arena::BotEntry bot =
        arena::resolve_bot("idle=" + options.bot.string(), fs::current_path());
    game.bots.assign(static_cast<std::size_t>(game.map.players), bot);
    game.live_trace = options.watch;
    std::unique_ptr<arena::WatchServer> server;
    if (options.watch) {
        server =
            std::make_unique<arena::WatchServer>(arena::WatchOptions{game.folder, false, {}, 0});
        server->start();
    }
    std::vector<std::unique_ptr<StalledPage>> stalled;
    std::thread opening;
    TurnTimes times;
    const auto progress = [&](const arena::World& world, const std::vector<arena::PlayerResult>&) {
        times.turn_ended(world.turn(), world.live_ants().size());
        // Once there is a trace to ask for. The pages come from elsewhere, as
        // a browser's do, so that the game never waits for them to connect.
        if (server && world.turn() == 1) {
            opening = std::thread([&] {
                for (int page = 0; page < options.stalled; ++page) {
                    stalled.push_back(std::make_unique<StalledPage>(server->port()));
                }
            });
        }
    };
    const double arena_cpu_before = cpu_seconds(RUSAGE_SELF);
    const double bots_cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    const arena::GameResult result = arena::run_game(game, progress);
    if (opening.joinable()) {
        opening.join();
    }
    const double arena_cpu = cpu_seconds(RUSAGE_SELF) - arena_cpu_before;
    const double bots_cpu = cpu_seconds(RUSAGE_CHILDREN) - bots_cpu_before;
    if (result.turns != options.turns || times.empty()) {
        throw std::runtime_error(game.map_file + ": the game ended at turn " +
                                 std::to_string(result.turns) + " (" + result.end_reason +
                                 ") instead of playing all " + std::to_string(options.turns));
    }
    return times.figures(bots_cpu / (arena_cpu + bots_cpu));
}

// The engine's work alone, in this process: every player's view, then the
// resolution of a turn in which nobody moves. Without processes and pipes it
// is also what callgrind can count.
GameFigures play_engine(const Options& options, const Size& size) {
    const arena::Settings settings = bench_settings(options);
    arena::World world(lattice_map(size), settings);
    arena::ViewWriter views(world, settings.viewradius2);
    TurnTimes times;
    std::size_t sent = 0;
    for (int turn = 1; turn <= options.turns; ++turn) {
        for (int player = 0; player < world.players(); ++player) {
            sent += views.turn_block(player).size();
        }
        world.resolve({});
        times.turn_ended(world.turn(), world.live_ants().size());
    }
    if (sent == 0) {
        throw std::runtime_error(map_name(size) + ": no view was made");
    }
    return times.figures(0);
}

void print_header(const Options& options) {
    std::printf(
        "%s%s, 2 players, %d turns per game (turns 2 to %d timed), %d games per "
        "size: median of the games' median turn [fastest game].\n\n",
        options.engine ? "The engine alone (views and resolution, no bots)" : "Idle bots",
        options.watch
            ? (", watched, with " + std::to_string(options.stalled) + " stalled pages").c_str()
            : "",
        options.turns, options.turns, options.games);
    std::printf("| ants | map | ms per turn | µs per ant per turn | turns/s | arena CPU µs per ant "
                "per turn | bots' share of CPU |\n");
    std::printf("|--:|---|--:|--:|--:|--:|--:|\n");
}

void print_size(const Size& size, const std::vector<GameFigures>& games) {
    const auto pick = [&](auto field) {
        std::vector<double> values;
        for (const GameFigures& game : games) {
            values.push_back(field(game));
        }
        return std::pair{median(values), values};
    };
    const auto [turn_ms, turn_all] = pick([](const GameFigures& g) { return g.turn_ms; });
    const auto [per_ant, per_ant_all] = pick([](const GameFigures& g) { return g.us_per_ant(); });
    const auto [rate, rate_all] = pick([](const GameFigures& g) { return g.turns_per_s; });
    const auto [cpu, cpu_all] = pick([](const GameFigures& g) { return g.cpu_us_per_ant(); });
    const auto [share, share_all] = pick([](const GameFigures& g) { return g.bots_cpu_share; });
    std::printf(
        "| %.0f | %dx%d | %.3f [%.3f] | %.3f [%.3f] | %.0f [%.0f] | %.3f [%.3f] | %.0f%% |\n",
        games.front().ants, size.rows, size.cols, turn_ms,
        *std::min_element(turn_all.begin(), turn_all.end()), per_ant,
        *std::min_element(per_ant_all.begin(), per_ant_all.end()), rate,
        *std::max_element(rate_all.begin(), rate_all.end()), cpu,
        *std::min_element(cpu_all.begin(), cpu_all.end()), share * 100);
    std::fflush(stdout);
}

int positive(std::string_view name, const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1'000'000) {
        throw std::invalid_argument(std::string(name) + " needs a positive number, not \"" + text +
                                    "\"");
    }
    return static_cast<int>(value);
}

Size size_with(int ants) {
    for (const Size& size : kSizes) {
        if (size.ants == ants) {
            return size;
        }
    }
    throw std::invalid_argument("--ants " + std::to_string(ants) +
                                ": the sizes are 200, 2000 and 10000");
}

Options parse_options(int argc, char** argv) {
    Options options;
    options.bot = fs::canonical("/proc/self/exe").parent_path() / "arena-bench-idle-bot";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--engine") {
            options.engine = true;
            continue;
        }
        if (arg == "--watch") {
            options.watch = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument("unknown or incomplete argument \"" + std::string(arg) +
                                        "\"");
        }
        const char* value = argv[++i];
        if (arg == "--bot") {
            options.bot = fs::absolute(value);
        } else if (arg == "--ants") {
            options.sizes.push_back(size_with(positive(arg, value)));
        } else if (arg == "--turns") {
            options.turns = std::max(2, positive(arg, value));
        } else if (arg == "--games") {
            options.games = positive(arg, value);
        } else if (arg == "--stalled") {
            options.stalled = positive(arg, value);
            options.watch = true;
        } else {
            throw std::invalid_argument("unknown argument \"" + std::string(arg) + "\"");
        }
    }
    if (options.sizes.empty()) {
        options.sizes.assign(std::begin(kSizes), std::end(kSizes));
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    return bench::arena_bench_main(argc, argv, "arena-bench",
                                   "[--bot PATH] [--ants 200|2000|10000]... "
                                   "[--turns N] [--games N] [--engine] [--watch] [--stalled N]",
                                   [&] {
                                       const Options options = parse_options(argc, argv);
                                       print_header(options);
                                       for (const Size& size : options.sizes) {
                                           std::vector<GameFigures> games;
                                           for (int game = 0; game < options.games; ++game) {
                                               games.push_back(options.engine
                                                                   ? play_engine(options, size)
                                                                   : play(options, size));
                                           }
                                           print_size(size, games);
                                       }
                                       return 0;
                                   });
}
