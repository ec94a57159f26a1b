// Taking up a tournament's folder: a grown tournament keeps its id and its
// games, a bot whose files changed is refused or has its games alone played
// again, and a plan of the earlier version without fingerprints still
// resumes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "map/generator.hpp"
#include "tests/arena/fixtures.hpp"
#include "tests/support/files.hpp"
#include "tournament/resume.hpp"
#include "util/files.hpp"

namespace arena::test {
namespace {

BotFingerprint print_of(const std::string& bot, const std::string& digest) {
    return {bot, "f-" + digest, {{"/bots/" + bot, digest}}};
}

// Bots x, y, z on two maps for two players, with their fingerprints: game n
// seats x y (games 1, 2), y z (3, 4), z x (5, 6), then round again.
TournamentPlan three_bots(const std::filesystem::path& folder, int games) {
    TournamentOptions options;
    for (const char* name : {"a.map", "b.map"}) {
        write_file_atomically(folder / name, format_map(generate_map({2, 16, 16, 7, 1})));
        options.map_files.push_back((folder / name).string());
    }
    options.bots = {"x", "y", "z"};
    options.games = games;
    options.folder = folder / "t";
    TournamentPlan plan = make_plan(options);
    plan.fingerprints = {print_of("x", "1"), print_of("y", "1"), print_of("z", "1")};
    return plan;
}

std::string usage_error_of(const TournamentPlan& asked, const SettleOptions& options) {
    try {
        settle_plan(asked, options);
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::usage) << error.what();
        return error.what();
    }
    return "";
}

TEST(ArenaResume, AGrownTournamentKeepsItsIdItsGamesAndTheirFolders) {
    const std::filesystem::path folder = temporary_folder("grow");
    const TournamentPlan first = remember_plan(three_bots(folder, 6));
    const TournamentPlan asked = three_bots(folder, 9);
    EXPECT_NE(asked.id, first.id) << "nine games from the start are another tournament";

    const SettledPlan grown = settle_plan(asked, {});
    EXPECT_EQ(grown.notes, std::vector<std::string>{"the tournament grows from 6 to 9 games"});
    commit_plan(grown);
    const std::optional<TournamentPlan> kept = read_kept_plan(first.folder);
    ASSERT_TRUE(kept);
    for (const TournamentPlan& plan : {grown.plan, *kept}) {
        EXPECT_EQ(plan.id, first.id);
        EXPECT_EQ(plan.games, 9);
        for (int n = 1; n <= 6; ++n) {
            const PlannedGame before = planned_game(first, n);
            const PlannedGame after = planned_game(plan, n);
            EXPECT_EQ(after.folder, before.folder) << n;
            EXPECT_EQ(after.seats, before.seats) << n;
            EXPECT_EQ(after.seed, before.seed) << n;
            EXPECT_EQ(after.map, before.map) << n;
        }
    }
    EXPECT_TRUE(settle_plan(asked, {}).notes.empty()) << "grown once";

    // Fewer games than the folder has: refused, unless only some are played.
    EXPECT_NE(usage_error_of(three_bots(folder, 6), {})
                  .find("--games 9 there, 6 here (a tournament grows but does not shrink; --only "
                        "1-6 plays some of its games)"),
              std::string::npos);
    EXPECT_EQ(settle_plan(three_bots(folder, 6), {.some_games = true}).plan.games, 9);

    // The folders keep the width of the first plan's numbers.
    TournamentPlan wide = first;
    wide.first_games = 999;
    wide.games = 1000;
    EXPECT_EQ(game_folder(wide, 7).filename(), "game-007");
    EXPECT_EQ(game_folder(wide, 1000).filename(), "game-1000");
}

TEST(ArenaResume, ABotThatChangedIsRefusedOrHasItsOwnGamesPlayedAgain) {
    const std::filesystem::path folder = temporary_folder("changed");
    const TournamentPlan first = remember_plan(three_bots(folder, 6));
    // Every game has begun; game 5's result is not this game's, which is
    // never touched.
    for (int n = 1; n <= 6; ++n) {
        std::filesystem::create_directories(game_folder(first, n));
        support::write_file(game_folder(first, n) / "arena-output.txt", "");
    }
    support::write_file(game_folder(first, 5) / "result.json", "{}");

    TournamentPlan asked = three_bots(folder, 6);
    asked.fingerprints[2] = print_of("z", "2");
    const std::string refusal = usage_error_of(asked, {});
    EXPECT_NE(refusal.find("bot z has changed since its games there were played (/bots/z "
                           "changed); --replay-changed plays its 4 games again"),
              std::string::npos)
        << refusal;

    const SettledPlan settled = settle_plan(asked, {.replay_changed = true});
    EXPECT_EQ(settled.replayed, (std::vector<int>{3, 4, 6}));
    ASSERT_EQ(settled.notes.size(), 1u);
    EXPECT_NE(settled.notes[0].find("its 4 games are played again"), std::string::npos);
    commit_plan(settled);
    for (int n = 1; n <= 6; ++n) {
        const bool replayed = n == 3 || n == 4 || n == 6;
        EXPECT_EQ(std::filesystem::exists(game_folder(first, n)), !replayed) << n;
    }
    // The plan now knows the new z; its other bots and its id are as before.
    const std::optional<TournamentPlan> kept = read_kept_plan(first.folder);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, first.id);
    EXPECT_EQ(kept->fingerprints[2].fingerprint, "f-2");
    EXPECT_EQ(kept->fingerprints[0].fingerprint, "f-1");
    const SettledPlan again = settle_plan(asked, {});
    EXPECT_TRUE(again.replayed.empty());
    EXPECT_FALSE(again.write);
}

TEST(ArenaResume, APlanWithoutFingerprintsResumesAndRecordsThem) {
    const std::filesystem::path folder = temporary_folder("earlier");
    const TournamentPlan plan = three_bots(folder, 6);
    // plan.json as the earlier version wrote it.
    nlohmann::ordered_json earlier = nlohmann::ordered_json::parse(plan_json(plan));
    earlier["version"] = 1;
    earlier.erase("first_games");
    earlier.erase("fingerprints");
    std::filesystem::create_directories(plan.folder);
    support::write_file(plan_file(plan.folder), earlier.dump(2));

    const std::optional<TournamentPlan> read = read_kept_plan(plan.folder);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, plan.id) << "the same games keep their id";
    EXPECT_EQ(read->first_games, 6);
    EXPECT_TRUE(read->fingerprints.empty());

    const SettledPlan settled = settle_plan(plan, {});
    ASSERT_EQ(settled.notes.size(), 1u);
    EXPECT_NE(settled.notes[0].find("kept no fingerprints of the bots: they are recorded now, and "
                                    "the games played before could not be checked"),
              std::string::npos)
        << settled.notes[0];
    commit_plan(settled);
    const std::optional<TournamentPlan> now = read_kept_plan(plan.folder);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, plan.id);
    EXPECT_EQ(now->fingerprints.size(), 3u);

    // A fingerprint that is not of its bot is a damaged plan.
    std::string text = support::read_file(plan_file(plan.folder));
    text.replace(text.find("\"bot\": \"y\""), 10, "\"bot\": \"q\"");
    EXPECT_EQ(error_kind_of([&] { parse_plan_json(text, "plan.json"); }), ErrorKind::input);
}

} // namespace
} // namespace arena::test
