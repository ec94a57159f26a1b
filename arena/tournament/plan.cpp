// A tournament's plan and plan.json; see plan.hpp.

#include "tournament/plan.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "map/map.hpp"
#include "match/layout.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/format_text.hpp"
#include "util/json_fields.hpp"

namespace arena {

namespace {

using Json = nlohmann::ordered_json;

// The version of plan.json as written; version 1 had no fingerprints and no
// first number of games, which was the number of games.
constexpr int kPlanVersion = 2;
constexpr int kFirstPlanVersion = 1;
// The version that the id's text names: it has not changed, so that the same
// games keep the same id across versions of plan.json.
constexpr int kIdVersion = 1;

// FNV-1a, 64 bits, as 16 hexadecimal digits: a name for some bytes, not a
// protection against anyone.
std::string digest_of(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // Without the cast, a char above 127 would be sign-extended where char is signed, and the
        // digest of the same bytes would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    // The zero padding gives each digest the same length; the cast matches the format, as
    // std::uint64_t is another type on some platforms.
    return format_text("%016llx", static_cast<unsigned long long>(hash));
}

// Used for the id as well as for plan.json: a key renamed or added here changes the id, and plans
// already written would no longer match theirs.
Json maps_json(const TournamentPlan& plan) {
    Json maps = Json::array();
    for (const PlanMap& map : plan.maps) {
        maps.push_back({{"file", map.file}, {"players", map.players}, {"digest", map.digest}});
    }
    return maps;
}

// The part of a plan that decides its games, in a fixed form.
Json identity_of(const TournamentPlan& plan) {
    // The first number of games goes in, not the present one, so a plan that has grown keeps its
    // id. The folder, the chunk and the fingerprints stay out as well. An ordered Json keeps the
    // keys as written, so their order is part of the id.
    return {{"version", kIdVersion}, {"kind", plan.kind},         {"games", plan.first_games},
            {"seed", plan.seed},     {"settings", plan.settings}, {"maps", maps_json(plan)},
            {"bots", plan.bots}};
}

std::string id_of(const TournamentPlan& plan) {
    // The id is taken from the compact text made here and not from the file, so spacing in
    // plan.json has no influence on it.
    return digest_of(identity_of(plan).dump());
}

std::string game_folder_name(int number, int total) {
    // At least three digits, more when the total needs them: game 7 is game-007 of 50 and
    // game-0007 of 1500.
    const std::size_t width = std::max<std::size_t>(3, std::to_string(total).size());
    const std::string digits = std::to_string(number);
    // The minimum keeps the unsigned subtraction from wrapping when a number is longer than the
    // width: game 1200 of a plan that began with 500 games is game-1200.
    return "game-" + std::string(width - std::min(width, digits.size()), '0') + digits;
}

} // namespace

TournamentPlan make_plan(const TournamentOptions& options, const std::string& kind) {
    TournamentPlan plan;
    plan.kind = kind;
    for (const std::string& file : options.map_files) {
        PlanMap map;
        map.players = load_map(file).players;
        // Results and plans are compared by this text, so it must not depend on the working
        // directory. The normalization is lexical: symbolic links stay as they are.
        map.file = std::filesystem::absolute(file).lexically_normal().string();
        // The digest covers the raw bytes, so any edit to the file, even one that leaves the
        // players alone, shows up in plan_differences.
        map.digest = digest_of(read_file(file));
        plan.maps.push_back(std::move(map));
    }
    plan.bots = options.bots;
    plan.games = options.games;
    plan.first_games = options.games;
    // The seed is left out of the options and kept in its own field, because planned_game derives
    // a seed for each game from it.
    plan.settings = settings_as_options(options.settings, WithSeed::no);
    plan.seed = options.settings.seed;
    plan.folder = std::filesystem::absolute(options.folder).lexically_normal();
    // Comes after the fields that identity_of reads; a field set later would leave the id wrong,
    // and parse_plan_json would refuse the written plan.
    plan.id = id_of(plan);
    return plan;
}

// Needs a plan with at least one map and one bot, since it divides by both counts. With 2 maps and
// 3 bots, games 1 and 2 play both maps unrotated, 3 and 4 rotated by one, 5 and 6 by two, and game
// 7 starts over with the next seed.
PlannedGame planned_game(const TournamentPlan& plan, int number) {
    const int g = number - 1;
    const int maps = static_cast<int>(plan.maps.size());
    const int bots = static_cast<int>(plan.bots.size());
    const PlanMap& map = plan.maps[static_cast<std::size_t>(g % maps)];
    const int rotation = (g / maps) % bots;
    PlannedGame game;
    game.number = number;
    game.folder = game_folder(plan, number);
    game.map = map.file;
    // The seed wraps round past 2³² − 1, as unsigned arithmetic does.
    game.seed = plan.seed + static_cast<std::uint32_t>(g / (maps * bots));
    for (int seat = 0; seat < map.players; ++seat) {
        // The bots are dealt round the seats from the rotation on: with 3 bots, 2 seats and
        // rotation 1, bots 1 and 2 play. A map with more seats than bots repeats them, as 0, 1, 0,
        // 1 for two bots on four seats.
        game.seats.push_back(plan.bots[static_cast<std::size_t>((seat + rotation) % bots)]);
    }
    return game;
}

std::filesystem::path game_folder(const TournamentPlan& plan, int number) {
    // The width follows the first number of games, so the folders already there keep their names
    // when a plan grows from 900 to 1200 games.
    return plan.folder / game_folder_name(number, plan.first_games);
}

int line_of(const TournamentPlan& plan, int number) {
    return (number - 1) / std::max(1, plan.chunk) + 1;
}

// Returns the first difference found. The tournament and the number are checked first, because the
// map, the seed and the seats can only be compared once both speak of the same game.
std::optional<std::string> result_mismatch(const GameResult& result, const PlannedGame& game,
                                           const TournamentPlan& plan) {
    if (!result.tournament) {
        return "played outside any tournament";
    }
    if (result.tournament->id != plan.id) {
        return "a game of another tournament (" + result.tournament->id + ")";
    }
    if (result.tournament->number != game.number) {
        return "game " + std::to_string(result.tournament->number) + ", not game " +
               std::to_string(game.number);
    }
    if (result.map_file != game.map) {
        return "played on " + result.map_file + ", the plan has " + game.map;
    }
    if (result.seed != game.seed) {
        return "seed " + std::to_string(result.seed) + ", the plan has " +
               std::to_string(game.seed);
    }
    // The loop below indexes the result's players by the plan's seats, so the counts must agree
    // before it runs.
    if (result.players.size() != game.seats.size()) {
        return std::to_string(result.players.size()) + " seats, the plan has " +
               std::to_string(game.seats.size());
    }
    for (std::size_t seat = 0; seat < game.seats.size(); ++seat) {
        if (result.players[seat].bot != game.seats[seat]) {
            return "seat " + std::to_string(seat) + " holds " + result.players[seat].bot +
                   ", the plan has " + game.seats[seat];
        }
    }
    return std::nullopt;
}

namespace {

// read_fingerprints reads these same keys back; the two have to change together.
Json fingerprints_json(const std::vector<BotFingerprint>& fingerprints) {
    Json list = Json::array();
    for (const BotFingerprint& bot : fingerprints) {
        Json files = Json::array();
        for (const FingerprintedFile& file : bot.files) {
            files.push_back({{"path", file.path}, {"sha256", file.digest}});
        }
        list.push_back({{"bot", bot.bot}, {"fingerprint", bot.fingerprint}, {"files", files}});
    }
    return list;
}

} // namespace

std::string plan_json(const TournamentPlan& plan) {
    // A plan read as version 1 is written as version 2, with an empty list of fingerprints. Its id
    // still holds, since the id's text names its own version and first_games was taken from games.
    const Json kept = {{"version", kPlanVersion},
                       {"id", plan.id},
                       {"kind", plan.kind},
                       {"games", plan.games},
                       {"first_games", plan.first_games},
                       {"seed", plan.seed},
                       {"settings", plan.settings},
                       {"maps", maps_json(plan)},
                       {"bots", plan.bots},
                       {"fingerprints", fingerprints_json(plan.fingerprints)},
                       {"folder", plan.folder.string()},
                       {"chunk", plan.chunk}};
    return kept.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// Reading accepts whatever fits an int; whether the value makes sense is left to implausible,
// which can say more about it.
constexpr std::int64_t kIntLow = std::numeric_limits<int>::min();
constexpr std::int64_t kIntHigh = std::numeric_limits<int>::max();

std::vector<BotFingerprint> read_fingerprints(const json::Fields& root) {
    std::vector<BotFingerprint> fingerprints;
    const Json& list = root.array("fingerprints");
    for (std::size_t b = 0; b < list.size(); ++b) {
        // The index goes into the name of the element, so that an error can point at the very
        // entry that is wrong.
        const json::Fields bot(list[b], "fingerprints[" + std::to_string(b) + "]");
        BotFingerprint fingerprint{bot.text("bot"), bot.text("fingerprint"), {}};
        const Json& files = bot.array("files");
        for (std::size_t f = 0; f < files.size(); ++f) {
            const json::Fields file(files[f], bot.path_of("files") + "[" + std::to_string(f) + "]");
            fingerprint.files.push_back({file.text("path"), file.text("sha256")});
        }
        fingerprints.push_back(std::move(fingerprint));
    }
    return fingerprints;
}

TournamentPlan read_plan(const Json& document, const std::string& source) {
    const json::Fields root(document, "");
    // Read over the full range, so that an unknown version meets the message below instead of a
    // complaint about its range. It comes before the other fields because it decides which of them
    // are expected.
    const std::int64_t version = root.integer("version", std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max());
    if (version != kPlanVersion && version != kFirstPlanVersion) {
        throw Error::input(source + ": not a tournament plan of version " +
                           std::to_string(kFirstPlanVersion) + " or " +
                           std::to_string(kPlanVersion));
    }
    TournamentPlan plan;
    plan.kind = root.text("kind");
    plan.id = root.text("id");
    plan.games = root.small_integer("games", kIntLow, kIntHigh);
    plan.first_games = version == kFirstPlanVersion
                           ? plan.games
                           : root.small_integer("first_games", kIntLow, kIntHigh);
    // Read as a 64-bit integer, since seeds above 2³¹ − 1 do not fit an int; the range makes the
    // cast lossless.
    plan.seed = static_cast<std::uint32_t>(
        root.integer("seed", 0, std::numeric_limits<std::uint32_t>::max()));
    plan.settings = root.texts("settings");
    plan.bots = root.texts("bots");
    plan.folder = root.text("folder");
    plan.chunk = root.small_integer("chunk", kIntLow, kIntHigh);
    const Json& maps = root.array("maps");
    for (std::size_t m = 0; m < maps.size(); ++m) {
        const json::Fields entry(maps[m], "maps[" + std::to_string(m) + "]");
        plan.maps.push_back({entry.text("file"), entry.small_integer("players", kIntLow, kIntHigh),
                             entry.text("digest")});
    }
    // A version 1 plan keeps an empty list, which implausible accepts as having no fingerprints.
    if (version != kFirstPlanVersion) {
        plan.fingerprints = read_fingerprints(root);
    }
    return plan;
}

// Why a plan read back cannot be played, or nothing.
std::optional<std::string> implausible(const TournamentPlan& plan) {
    // planned_game divides by the numbers of maps and bots and loops over the seats, so a plan
    // that passed here can be handed to it without further checks on those counts.
    if (plan.games < 1 || plan.maps.empty() || plan.bots.size() < 2 || plan.chunk < 1) {
        return "a plan needs games, maps, two bots and a chunk";
    }
    // A plan may have grown since it was made but not shrunk: 100 of 150 games passes, 150 of 100
    // does not.
    if (plan.first_games < 1 || plan.first_games > plan.games) {
        return "first_games " + std::to_string(plan.first_games) + " of " +
               std::to_string(plan.games) + " games";
    }
    for (const PlanMap& map : plan.maps) {
        if (map.players < kMinPlayers || map.players > kMaxPlayers) {
            return map.file + ": " + std::to_string(map.players) + " players";
        }
    }
    // Fingerprints are either absent or one per bot in the order of the bots, so that the same
    // index finds both.
    if (!plan.fingerprints.empty()) {
        if (plan.fingerprints.size() != plan.bots.size()) {
            return std::to_string(plan.fingerprints.size()) + " fingerprints of " +
                   std::to_string(plan.bots.size()) + " bots";
        }
        for (std::size_t b = 0; b < plan.bots.size(); ++b) {
            if (plan.fingerprints[b].bot != plan.bots[b]) {
                return "fingerprints[" + std::to_string(b) + "] is not of bot " + plan.bots[b];
            }
        }
    }
    return std::nullopt;
}

} // namespace

// The checks build on each other: valid JSON, an object, the fields and their types, plausible
// values, and last the id. Each failure is reported as an input Error that names the source.
TournamentPlan parse_plan_json(std::string_view text, const std::string& source) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception&) {
        throw Error::input(source + ": not a tournament plan (not JSON)");
    }
    if (!document.is_object()) {
        throw Error::input(source + ": not a tournament plan (not a JSON object)");
    }
    TournamentPlan plan;
    try {
        plan = read_plan(document, source);
    } catch (const json::FieldError& error) {
        throw Error::input(source + ": " + error.what());
    }
    if (const std::optional<std::string> why = implausible(plan)) {
        throw Error::input(source + ": " + *why);
    }
    // Recomputed from what was read, this catches a changed map, bot, setting, seed, kind or first
    // number of games. The present number of games, the chunk, the folder and the fingerprints are
    // not part of the id, so they can change without a new one.
    if (id_of(plan) != plan.id) {
        throw Error::input(source + ": its id does not match its contents (edited by hand?)");
    }
    return plan;
}

// An empty list means that the plans agree on maps, bots, kind, seed and settings. The numbers of
// games, the folders, the chunks and the fingerprints are not compared. In the messages "there" is
// the kept plan and "here" the one asked for.
std::vector<std::string> plan_differences(const TournamentPlan& kept, const TournamentPlan& asked) {
    std::vector<std::string> differences;
    const auto files = [](const TournamentPlan& plan) {
        std::vector<std::string> names;
        for (const PlanMap& map : plan.maps) {
            names.push_back(map.file);
        }
        return names;
    };
    if (files(kept) != files(asked)) {
        differences.push_back("maps " + shell_line(files(kept)) + " there, " +
                              shell_line(files(asked)) + " here");
    } else {
        // Only equal lists of files get here, so both plans have the same number of maps and one
        // index serves both.
        for (std::size_t m = 0; m < kept.maps.size(); ++m) {
            if (kept.maps[m].digest != asked.maps[m].digest) {
                differences.push_back("map " + kept.maps[m].file +
                                      " has changed since the plan was made");
            }
        }
    }
    if (kept.bots != asked.bots) {
        differences.push_back("bots " + shell_line(kept.bots) + " there, " +
                              shell_line(asked.bots) + " here");
    }
    if (kept.kind != asked.kind) {
        differences.push_back("games of a " + kept.kind + " there, of a " + asked.kind + " here");
    }
    if (kept.seed != asked.seed) {
        differences.push_back("--seed " + std::to_string(kept.seed) + " there, " +
                              std::to_string(asked.seed) + " here");
    }
    const auto there = options_by_name(kept.settings);
    const auto here = options_by_name(asked.settings);
    // Serves as a sorted set of the names on either side, so an option given on one side only is
    // reported too, and each name once.
    std::map<std::string, bool> names;
    for (const auto& [name, value] : there) {
        names[name] = true;
    }
    for (const auto& [name, value] : here) {
        names[name] = true;
    }
    for (const auto& [name, present] : names) {
        const auto a = there.find(name);
        const auto b = here.find(name);
        // Tells three cases apart: an option that is absent, one present without a value, and one
        // with a value to show.
        const auto shown = [&](auto found, const auto& all) {
            return found == all.end()      ? std::string("not given")
                   : found->second.empty() ? std::string("given")
                                           : found->second;
        };
        // The tests for absence come first, because the values may only be read when both sides
        // have the option. Absent on both sides cannot happen, as the names come from the two.
        if (a == there.end() || b == here.end() || a->second != b->second) {
            differences.push_back(name + " " + shown(a, there) + " there, " + shown(b, here) +
                                  " here");
        }
    }
    return differences;
}

std::filesystem::path plan_file(const std::filesystem::path& folder) {
    return folder / kPlanName;
}

std::optional<TournamentPlan> read_kept_plan(const std::filesystem::path& folder) {
    const std::filesystem::path file = plan_file(folder);
    std::error_code error;
    // Looks at the entry itself and not at what a link points to, so a dangling symbolic link is
    // not taken for a folder without a plan but goes on to the reading below. The error code keeps
    // the query from throwing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
        return std::nullopt;
    }
    return parse_plan_json(read_arena_file(file), file.string());
}

// Writes 1, 2, 3, 7 as "1-3,7", and an empty list as an empty text. The numbers must be ascending
// without duplicates: 3, 3 would come out as "3,3".
std::string format_ranges(const std::vector<int>& sorted_numbers) {
    std::string text;
    for (std::size_t i = 0; i < sorted_numbers.size();) {
        std::size_t j = i;
        // Moves j to the last number of the run that starts at i; the outer loop then goes on
        // behind it.
        while (j + 1 < sorted_numbers.size() && sorted_numbers[j + 1] == sorted_numbers[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ",") + std::to_string(sorted_numbers[i]);
        if (j > i) {
            text += "-" + std::to_string(sorted_numbers[j]);
        }
        i = j + 1;
    }
    return text;
}

// Turns "5,1-3,2" into 1, 2, 3, 5. An empty text is refused, so the empty text that format_ranges
// gives for no numbers cannot be read back.
std::vector<int> parse_ranges(std::string_view text, int last) {
    std::vector<int> numbers;
    const auto number = [&](std::string_view word) {
        int value = 0;
        const auto end = word.data() + word.size();
        const auto result = std::from_chars(word.data(), end, value);
        // from_chars stops at the first character that does not fit, so the whole word counts only
        // if it reached the end: "12x" is refused, as are spaces and a plus sign. A number too
        // large for an int sets ec.
        if (word.empty() || result.ec != std::errc() || result.ptr != end || value < 1 ||
            value > last) {
            throw Error::usage("\"" + std::string(word) + "\" is not a game number from 1 to " +
                               std::to_string(last));
        }
        return value;
    };
    std::size_t start = 0;
    // The equals sign lets a comma at the end produce one more, empty part, which is refused;
    // without it "1," would pass as "1".
    while (start <= text.size()) {
        // Without another comma find gives npos, which the minimum turns into the end of the text.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view part = text.substr(start, comma - start);
        const std::size_t dash = part.find('-');
        // Without a dash the count is npos and substr takes the whole part. In "1--3" the second
        // word is "-3", which is refused as below 1.
        const int first = number(part.substr(0, dash));
        const int second = dash == std::string_view::npos ? first : number(part.substr(dash + 1));
        if (second < first) {
            throw Error::usage("\"" + std::string(part) + "\" is an empty range");
        }
        for (int n = first; n <= second; ++n) {
            numbers.push_back(n);
        }
        start = comma + 1;
    }
    std::sort(numbers.begin(), numbers.end());
    // unique only drops equal neighbours, so it needs the sorting before it; overlapping ranges
    // such as "1-3,2-4" then name each game once.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

} // namespace arena
