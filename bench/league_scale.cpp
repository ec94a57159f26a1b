// The league's own work at scale: a synthetic league of 100 bots grown to
// 100,000 games of four players, recorded through the league's own store,
// and what each step costs at that size: choosing the next game, claiming and
// recording one, refitting the ratings (from scratch and after a few more
// games), the table of `show`, and the page's answers.
//
//     arena-league-bench [--bots N] [--games N] [--work DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "league/league.hpp"
#include "league/matchmaking.hpp"
#include "league/page.hpp"
#include "league/refit.hpp"
#include "league/standings.hpp"
#include "map/generator.hpp"
#include "tests/support/child.hpp"
#include "tests/support/scratch_directory.hpp"
#include "util/files.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace arena;

// Grows a league in a scratch folder or the one given by --work, then times reading, fitting and
// showing it. Results are drawn by simulated() instead of being played, while claims and records
// go through the real store. grow() repeats choose, claim, record and count, and its periodic
// refits feed new ratings back to the matchmaker. The later steps in main depend on the league
// that grow() leaves on disk. Intervals come from a steady clock, so a change of the system time
// does not disturb them.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A result in which stronger bots (higher ids) finish ahead more often.
GameResult simulated(const std::string& uid, const LeagueGame& game, std::mt19937& random) {
    // Holds the negated draw and the seat, so that an ascending sort puts the highest draw first.
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t seat = 0; seat < game.seats.size(); ++seat) {
        // The id sets the mean and the spread stays 1: bot 100 draws around 4 and bot 50 around 2,
        // so the weaker one still wins at times.
        std::normal_distribution<double> luck(static_cast<double>(game.seats[seat]) / 25.0, 1.0);
        order.push_back({-luck(random), seat});
    }
    std::sort(order.begin(), order.end());
    GameResult result;
    result.seed = game.seed;
    result.turns = 500;
    result.end_reason = "turn limit reached";
    result.tournament = TournamentGame{uid, static_cast<int>(game.id)};
    result.players.resize(game.seats.size());
    for (std::size_t place = 0; place < order.size(); ++place) {
        // Players stay in seat order while `place` runs in finishing order, hence the lookup. With
        // four seats the winner gets rank 1 and score 4, the last one rank 4 and score 1.
        PlayerResult& player = result.players[order[place].second];
        player.rank = static_cast<int>(place) + 1;
        player.score = static_cast<int>(order.size() - place);
    }
    return result;
}

// Mean milliseconds per game over the last 1000 games, for runs of at least that many. They build
// up as sums, each late game adding a thousandth of its time.
struct Grown {
    double record_ms_late = 0;
    double choose_ms_late = 0;
};

// Grows the league to `games` games, choosing each with the matchmaker and
// refitting every 1000 games as a runner would, and measures the last 1000.
Grown grow(League& league, int games, std::mt19937& random) {
    LeagueStore& store = league.store();
    const LeagueInfo info = store.info();
    Matchmaker matchmaker({4});
    std::vector<std::int64_t> active;
    for (const LeagueBot& bot : store.bots()) {
        active.push_back(bot.id);
    }
    matchmaker.set_active(active);
    Refitter refitter;
    // The sequence of the last game handed to the refitter; 0 makes the first batch start at the
    // beginning.
    std::int64_t seen = 0;
    Grown grown;
    for (int g = 1; g <= games; ++g) {
        // For 100,000 games this holds from 99,001 on, which is 1000 games.
        const bool late = g > games - 1000;
        auto start = Clock::now();
        const GameChoice choice = *matchmaker.choose();
        if (late) {
            grown.choose_ms_late += ms_since(start) / 1000;
        }
        // Restarted so that choosing is left out. The claim comes first because the result needs
        // the id, seed and seats of the claimed game; drawing that result is part of the measured
        // time.
        start = Clock::now();
        const LeagueGame game = store.claim_new(choice.map, choice.seats, "bench", 60'000);
        store.record(game, simulated(info.uid, game, random), game.folder);
        if (late) {
            grown.record_ms_late += ms_since(start) / 1000;
        }
        // Counting and the refit below come after both measurements and so enter neither mean.
        matchmaker.count(choice);
        // The second condition picks up the remainder: 2500 games are refitted at 1000, 2000 and
        // 2500, so the stored ratings end up covering the whole run.
        if (g % 1000 == 0 || g == games) {
            const std::vector<RecordedGame> more = store.recorded_since(seen);
            // An empty batch has no last game, so the old position is kept.
            seen = more.empty() ? seen : more.back().sequence;
            refitter.add(more);
            const LeagueFit fit = refitter.fit_now();
            matchmaker.set_fit(fit.view);
            // The fit keeps its ratings by player index; this turns them into ratings by bot id
            // for the store.
            std::map<std::int64_t, Rating> ratings;
            for (const auto& [bot, player] : fit.view->player) {
                ratings[bot] = fit.view->fit.ratings[player];
            }
            store.store_fit(ratings, fit.sequence);
            // Progress goes to stderr, which leaves stdout to the measurements.
            std::fprintf(stderr, "\r%d games", g);
        }
    }
    std::fprintf(stderr, "\n");
    return grown;
}

} // namespace

int main(int argc, char** argv) {
    int bots = 100;
    int games = 100'000;
    std::string work;
    // Options are read in pairs of name and value. A last argument without a partner is not looked
    // at, and pairs with an unknown name are passed over.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--bots") {
            bots = std::atoi(argv[i + 1]);
        } else if (option == "--games") {
            games = std::atoi(argv[i + 1]);
        } else if (option == "--work") {
            work = argv[i + 1];
        }
    }
    // Declared before the league and the pages, so it is destroyed after them.
    support::ScratchDirectory scratch("arena-league-bench");
    const std::filesystem::path folder =
        work.empty() ? scratch.path() : std::filesystem::path(work);
    // The map has to be on disk before the league is created, since the request refers to it by
    // path.
    write_file_atomically(folder / "p4.map", format_map(generate_map({4, 40, 40, 1, 1})));
    NewLeague asked;
    asked.folder = folder / "league";
    asked.maps = {folder / "p4.map"};
    League::create(asked);
    League league = League::open(asked.folder);
    // The names matter further down, where the page of "bot50" is asked for. The command is a mere
    // placeholder, as the results are simulated.
    for (int b = 1; b <= bots; ++b) {
        const std::string name = "bot" + std::to_string(b);
        league.store().add_bot({name, name, {{"/bin/true"}, {}}, "-", {}});
    }
    // A fixed seed repeats the same random sequence from run to run.
    std::mt19937 random(1);
    const auto started = Clock::now();
    const Grown grown = grow(league, games, random);
    std::printf("league of %d bots grown to %d games in %.1f s\n", bots, games,
                ms_since(started) / 1000);
    std::printf("choose the next game:        %8.3f ms (mean of the last 1000)\n",
                grown.choose_ms_late);
    std::printf("claim and record a game:     %8.3f ms (mean of the last 1000)\n",
                grown.record_ms_late);

    auto start = Clock::now();
    // A new refitter, with nothing left from the one in grow(), makes the first fit start from
    // scratch.
    Refitter refitter;
    refitter.add(league.store().recorded_since(0));
    const double load_ms = ms_since(start);
    start = Clock::now();
    LeagueFit fit = refitter.fit_now();
    const double first_fit_ms = ms_since(start);
    std::printf("read every recorded game:    %8.1f ms\n", load_ms);
    std::printf("fit from scratch:            %8.1f ms\n", first_fit_ms);
    // The second round builds on the first: its 50 games follow the one already added. These games
    // go to the refitter and are not recorded in the store.
    for (const int more : {1, 50}) {
        std::vector<RecordedGame> extra;
        for (int g = 0; g < more; ++g) {
            RecordedGame game;
            game.sequence = fit.sequence + g + 1;
            // The remainders keep the ids in range: with 100 bots the first seat stays within 1 to
            // 100 and the second within 2 to 100.
            game.seats = {{1 + g % bots, 1}, {2 + g % (bots - 1), 2}, {3, 3}, {4, 4}};
            extra.push_back(game);
        }
        refitter.add(extra);
        // Started after add(), so the fit alone is measured.
        start = Clock::now();
        fit = refitter.fit_now();
        std::printf("refit after %2d more games:   %8.1f ms\n", more, ms_since(start));
    }

    start = Clock::now();
    const Standings standings = read_standings(league, false, true);
    const std::string json = standings_json(standings);
    std::printf("show --json, in process:     %8.1f ms (%zu bytes)\n", ms_since(start),
                json.size());
    // Includes starting the child process, unlike the in-process figure above. The exit code is
    // printed so that a failed run is not taken for a fast one.
    start = Clock::now();
    const support::RunResult shown = support::run(
        {ARENA_BENCH_ARENA, "league", "show", asked.folder.string(), "--matrix"}, folder, "");
    std::printf("arena league show --matrix:  %8.1f ms (exit %d, the whole process)\n",
                ms_since(start), shown.exit.code);
    // Opens the same folder a second time, before the clock starts. The answers of the next two
    // calls are dropped, as their time is what counts.
    LeaguePages pages(League::open(asked.folder));
    start = Clock::now();
    pages.league_json();
    std::printf("page /league.json:           %8.1f ms\n", ms_since(start));
    start = Clock::now();
    pages.playing_json();
    std::printf("page /playing.json:          %8.1f ms\n", ms_since(start));
    start = Clock::now();
    // With fewer than 50 bots this name was never added; an empty answer is printed as 0 bytes.
    const std::optional<std::string> bot = pages.bot_json("bot50");
    std::printf("page /bot-data/bot50:        %8.1f ms (%zu bytes)\n", ms_since(start),
                bot ? bot->size() : 0);
    return 0;
}
