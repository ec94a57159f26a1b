// The option parser of the commands and the table of game settings: what is
// written as options reads back as the same settings, field by field.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "tests/arena/fixtures.hpp"
#include "util/options.hpp"

namespace arena::test {
namespace {

// Reads the options into settings that start at their defaults, so a field that
// settings_as_options forgets to write comes back as its default and the comparison in the caller
// fails. The parser writes into read during parse, so read is declared before it and returned only
// afterwards.
Settings read_back(const std::vector<std::string>& options) {
    Settings read;
    OptionParser parser("arena play");
    add_settings_options(parser, read);
    parser.parse(options);
    return read;
}

TEST(ArenaSettings, EveryFieldTravelsAsOptions) {
    // Each row names the option that has to appear and sets its field to something other than the
    // default. A new setting needs a row here, or its round trip is not tested.
    const struct {
        const char* option;
        std::function<void(Settings&)> change;
    } fields[] = {
        {"--turns", [](Settings& s) { s.turns = 100'000; }},
        {"--loadtime", [](Settings& s) { s.loadtime_ms = 1; }},
        {"--turntime", [](Settings& s) { s.turntime_ms = 3'600'000; }},
        {"--viewradius2", [](Settings& s) { s.viewradius2 = 0; }},
        {"--attackradius2", [](Settings& s) { s.attackradius2 = 12; }},
        {"--spawnradius2", [](Settings& s) { s.spawnradius2 = 100'000; }},
        // A rate that only seventeen digits write exactly.
        {"--food-rate", [](Settings& s) { s.food_rate = 1.0 / 3; }},
        {"--start-food", [](Settings& s) { s.start_food_per_hill = 0; }},
        {"--seed", [](Settings& s) { s.seed = 4'294'967'295U; }},
        {"--no-timeout", [](Settings& s) { s.no_timeout = true; }},
        {"--no-sandbox", [](Settings& s) { s.sandbox = SandboxMode::off; }},
        {"--sandbox", [](Settings& s) { s.sandbox = SandboxMode::required; }},
        {"--sandbox-ro",
         [](Settings& s) {
             // Two folders, so that a reader keeping only one of them fails the comparison.
             s.sandbox_read_only = {"/usr", "/etc"};
         }},
        {"--bot-memory", [](Settings& s) { s.bot_memory_mib = 4096; }},
        {"--bot-processes", [](Settings& s) { s.bot_processes = 0; }},
        {"--log-limit", [](Settings& s) { s.log_limit_mib = 1; }},
    };
    // Every field changed at once (of the two sandbox flags, the last holds).
    Settings all;
    for (const auto& field : fields) {
        Settings changed;
        field.change(changed);
        // A change equal to the default would pass the round trip even if the field were never
        // written, so such a row stops the test.
        ASSERT_NE(changed, Settings{}) << field.option << " changes nothing";
        const std::vector<std::string> options = settings_as_options(changed);
        // The name must be an element of its own: the value follows separately, not joined with an
        // equals sign.
        EXPECT_NE(std::find(options.begin(), options.end(), field.option), options.end())
            << field.option;
        EXPECT_EQ(read_back(options), changed) << field.option;
        field.change(all);
    }
    // All the changes together show that no option disturbs another when they share one command
    // line; the defaults then show that untouched settings survive too.
    EXPECT_EQ(read_back(settings_as_options(all)), all);
    EXPECT_EQ(read_back(settings_as_options(Settings{})), Settings{});
}

TEST(ArenaSettings, ATournamentKeepsItsSeedApart) {
    Settings settings;
    settings.seed = 7;
    settings.sandbox_read_only = {"/usr", "/etc"};
    // The seed is set to 7 above, yet WithSeed::no must keep it out of the list.
    const std::vector<std::string> options = settings_as_options(settings, WithSeed::no);
    EXPECT_EQ(std::find(options.begin(), options.end(), "--seed"), options.end());
    const auto by_name = options_by_name(options);
    // Nothing set the turns here: fields at their default are written as well.
    EXPECT_EQ(by_name.at("--turns"), "500");
    EXPECT_EQ(by_name.at("--sandbox-ro"), "/usr /etc") << "every folder counts, not the last";
    // A name followed by another name gets an empty value instead of taking "--turns" as its own.
    EXPECT_EQ(options_by_name({"--no-timeout", "--turns", "9"}),
              (std::map<std::string, std::string>{{"--no-timeout", ""}, {"--turns", "9"}}));
}

TEST(ArenaOptions, ReadsEveryFormAndRefusesWhatItCannotRead) {
    struct Parsed {
        bool json = false;
        std::optional<std::string> out;
        std::optional<int> games;
        double rate = 0.5;
        std::vector<std::string> words;
    };
    // Without with_words the parser has nowhere to put a bare argument, which the "stray" case
    // below relies on.
    const auto parse = [](const std::vector<std::string>& args, bool with_words) {
        Parsed parsed;
        OptionParser parser("arena test");
        parser.flag("json", "as JSON", parsed.json)
            .text("out", "DIR", "the folder", parsed.out)
            .integer("games", "N", "games", parsed.games, 1, 1000)
            .number("rate", "F", "a rate", parsed.rate, 0, 100);
        if (with_words) {
            parser.words(parsed.words);
        }
        parser.parse(args);
        return parsed;
    };
    // Only the first equals sign splits "--out=x=y", leaving "x=y". The 12 and 2.5 are taken as
    // values, so they do not land among the words. After the bare "--" even "--json" is a plain
    // word.
    const Parsed parsed = parse(
        {"a", "--out=x=y", "--games", "12", "b", "--json", "--rate", "2.5", "--", "--json"}, true);
    EXPECT_EQ(parsed.out, "x=y");
    EXPECT_EQ(parsed.games, 12);
    EXPECT_EQ(parsed.rate, 2.5);
    EXPECT_TRUE(parsed.json);
    EXPECT_EQ(parsed.words, (std::vector<std::string>{"a", "b", "--json"}));

    // Messages are compared whole. A whole number out of range and text that is no number get
    // different messages, while a rate has one for both. "nan" needs its own case because every
    // ordered comparison with it is false, so a test for below 0 or above 100 would let it
    // through.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--colour", "red"}, "unknown option --colour (see arena test --help)"},
        {{"--out"}, "--out needs a value"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--games", "0"}, "--games must be 1 to 1000, got 0"},
        {{"--games", "12x"}, "--games needs a whole number, got \"12x\""},
        {{"--rate", "101"}, "--rate needs a number from 0 to 100, got \"101\""},
        {{"--rate", "nan"}, "--rate needs a number from 0 to 100, got \"nan\""},
        {{"stray"}, "unexpected argument \"stray\" (see arena test --help)"},
    };
    for (const auto& test : refused) {
        try {
            parse(test.args, false);
            ADD_FAILURE() << "accepted " << test.args[0];
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::usage);
            EXPECT_EQ(std::string(error.what()), test.message);
        }
    }
    // Small numbers are written without an exponent.
    EXPECT_EQ(number_text(1e-6), "0.000001");
}

TEST(ArenaOptions, HelpListsEachOptionWithItsDefault) {
    // The 500 lies outside the range 1 to 100 given below: help shows the current value without
    // checking it.
    int turns = 500;
    OptionParser parser("arena test");
    parser.integer("turns", "N", "turn limit", turns, 1, 100)
        .flag("quiet", "no progress line", [] {})
        .value("attackradius2-limit", "R", "a long name,\nwrapped", [](const std::string&) {})
        .value("hidden", "X", "", [](const std::string&) {});
    // Descriptions start after 21 characters. "  --attackradius2-limit R" takes 25, so its text
    // moves to the next line, and a line break inside a text keeps that indent. An option with an
    // empty description is not listed.
    EXPECT_EQ(parser.help(), "  --turns N          turn limit (500)\n"
                             "  --quiet            no progress line\n"
                             "  --attackradius2-limit R\n"
                             "                     a long name,\n"
                             "                     wrapped\n");
    // The settings show the defaults of their fields.
    Settings settings;
    OptionParser play("arena play");
    add_settings_options(play, settings);
    const std::string help = play.help();
    EXPECT_NE(help.find("  --food-rate F      new food per player per turn, on average (0.5)\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("(" + std::to_string(kDefaultBotMemoryMib) + ")"), std::string::npos);
}

} // namespace
} // namespace arena::test
