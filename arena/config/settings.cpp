// The settings' table and their reading, writing and listing; see settings.hpp.

#include "config/settings.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "util/error.hpp"
#include "util/format_text.hpp"
#include "util/options.hpp"

namespace arena {

// Bots built with AddressSanitizer reserve terabytes of address space, which no
// address-space limit admits; a sanitizer build of the arena, whose own
// sample bots carry it, therefore sets no default limit.
#ifdef ARENA_BOTS_CARRY_SANITIZERS
const int kDefaultBotMemoryMib = 0;
#else
const int kDefaultBotMemoryMib = 2048;
#endif

namespace {

// The kinds of setting: a number within a range, a flag that gives a field
// one value, and folders given one by one.
template <typename T> struct Number {
    T Settings::*member;
    T low;
    T high;
};
template <typename T> struct Flag {
    T Settings::*member;
    T value;
};
struct Folders {
    std::vector<std::string> Settings::*member;
};
struct Names {
    std::vector<std::string> Settings::*member;
};

using Field = std::variant<Number<int>, Number<std::uint32_t>, Number<double>, Flag<bool>,
                           Flag<SandboxMode>, Folders, Names>;

struct SettingRow {
    // The option, without its "--".
    const char* name;
    // How the help shows the value; empty for a flag.
    const char* value_name;
    const char* help;
    Field field;
};

constexpr int kMaxMs = 3'600'000;
constexpr int kMaxRadius2 = 100'000;
constexpr int kMaxMib = 1 << 20;

// In the order the options are written and listed. The order is part of a
// tournament's id, which is made from the options written: a new setting
// goes at the end.
const SettingRow kSettingRows[] = {
    {"turns", "N", "turn limit", Number<int>{&Settings::turns, 1, 100'000}},
    {"loadtime", "MS", "time for the first \"go\"", Number<int>{&Settings::loadtime_ms, 1, kMaxMs}},
    {"turntime", "MS", "time for each turn's \"go\"",
     Number<int>{&Settings::turntime_ms, 1, kMaxMs}},
    {"viewradius2", "R", "view radius squared",
     Number<int>{&Settings::viewradius2, 0, kMaxRadius2}},
    {"attackradius2", "R", "attack radius squared",
     Number<int>{&Settings::attackradius2, 0, kMaxRadius2}},
    {"spawnradius2", "R", "food gathering radius squared",
     Number<int>{&Settings::spawnradius2, 0, kMaxRadius2}},
    {"food-rate", "F", "new food per player per turn, on average",
     Number<double>{&Settings::food_rate, 0, 100}},
    {"start-food", "N", "food cells placed near every hill at the start",
     Number<int>{&Settings::start_food_per_hill, 0, 100}},
    {"seed", "S", "the game's seed, 0 to 4294967295",
     Number<std::uint32_t>{&Settings::seed, 0, 4'294'967'295U}},
    {"no-timeout", "", "no time limits, for debugging a bot",
     Flag<bool>{&Settings::no_timeout, true}},
    {"no-sandbox", "", "run bots as plain processes, with the arena's rights",
     Flag<SandboxMode>{&Settings::sandbox, SandboxMode::off}},
    {"sandbox", "", "refuse to play when bots cannot be confined",
     Flag<SandboxMode>{&Settings::sandbox, SandboxMode::required}},
    {"sandbox-ro", "DIR", "a folder confined bots may read; repeat it for more",
     Folders{&Settings::sandbox_read_only}},
    {"bot-memory", "MIB", "address space of each bot process, 0 for no limit",
     Number<int>{&Settings::bot_memory_mib, 0, kMaxMib}},
    {"bot-processes", "N", "processes and threads a bot may have, 0 for no limit",
     Number<int>{&Settings::bot_processes, 0, kMaxMib}},
    {"log-limit", "MIB", "what is kept of each bot's game.log and transcript",
     Number<int>{&Settings::log_limit_mib, 1, kMaxMib}},
    {"bot-env", "NAME", "a variable of the environment confined bots get; repeat it for more",
     Names{&Settings::bot_environment}},
    {"bot-disk", "MIB", "what a confined bot may write in its folder and /tmp (64 files a MiB)",
     Number<int>{&Settings::bot_disk_mib, 1, kMaxMib}},
};

// A folder given on the command line, made absolute so that a game command
// printed with it means the same anywhere.
std::string read_folder(const std::string& option, const std::string& given) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(given, error).lexically_normal();
    if (given.empty() || error || !std::filesystem::is_directory(folder, error)) {
        throw Error::usage("--" + option + " " + given + ": no such folder");
    }
    return folder.string();
}

// The name of an environment variable: letters, digits and "_", not first a
// digit.
std::string read_name(const std::string& option, const std::string& given) {
    const bool valid = !given.empty() &&
                       std::isdigit(static_cast<unsigned char>(given.front())) == 0 &&
                       std::all_of(given.begin(), given.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
                       });
    if (!valid) {
        throw Error::usage("--" + option + " needs the name of an environment variable (letters, " +
                           "digits and _), got \"" + given + "\"");
    }
    return given;
}

// A number written so that it reads back as the same double.
std::string exact_text(double value) {
    return format_text("%.17g", value);
}

// Declaring each kind of setting on a parser.
template <typename T>
void declare(OptionParser& parser, Settings& settings, const SettingRow& row,
             const Number<T>& number) {
    parser.integer(row.name, row.value_name, row.help, settings.*number.member, number.low,
                   number.high);
}
void declare(OptionParser& parser, Settings& settings, const SettingRow& row,
             const Number<double>& number) {
    parser.number(row.name, row.value_name, row.help, settings.*number.member, number.low,
                  number.high);
}
template <typename T>
void declare(OptionParser& parser, Settings& settings, const SettingRow& row, const Flag<T>& flag) {
    parser.flag(row.name, row.help, [&settings, flag] { settings.*flag.member = flag.value; });
}
void declare(OptionParser& parser, Settings& settings, const SettingRow& row,
             const Folders& folders) {
    parser.value(row.name, row.value_name, row.help,
                 [&settings, folders, name = std::string(row.name)](const std::string& given) {
                     (settings.*folders.member).push_back(read_folder(name, given));
                 });
}

void declare(OptionParser& parser, Settings& settings, const SettingRow& row, const Names& names) {
    parser.value(row.name, row.value_name, row.help,
                 [&settings, names, name = std::string(row.name)](const std::string& given) {
                     (settings.*names.member).push_back(read_name(name, given));
                 });
}

// Writing each kind of setting as options.
using Options = std::vector<std::string>;
template <typename T>
void write(Options& options, const Settings& settings, const std::string& option,
           const Number<T>& number) {
    options.insert(options.end(), {option, std::to_string(settings.*number.member)});
}
void write(Options& options, const Settings& settings, const std::string& option,
           const Number<double>& number) {
    options.insert(options.end(), {option, exact_text(settings.*number.member)});
}
template <typename T>
void write(Options& options, const Settings& settings, const std::string& option,
           const Flag<T>& flag) {
    if (settings.*flag.member == flag.value) {
        options.push_back(option);
    }
}
void write(Options& options, const Settings& settings, const std::string& option,
           const Folders& folders) {
    for (const std::string& folder : settings.*folders.member) {
        options.insert(options.end(), {option, folder});
    }
}

void write(Options& options, const Settings& settings, const std::string& option,
           const Names& names) {
    for (const std::string& name : settings.*names.member) {
        options.insert(options.end(), {option, name});
    }
}

// Whether an option of the table is a flag; nothing for one it does not
// know, written by another version of the arena.
std::optional<bool> is_flag(const std::string& option) {
    for (const SettingRow& row : kSettingRows) {
        if (option == std::string("--") + row.name) {
            return row.value_name[0] == '\0';
        }
    }
    return std::nullopt;
}

} // namespace

void add_settings_options(OptionParser& parser, Settings& settings) {
    for (const SettingRow& row : kSettingRows) {
        std::visit([&](const auto& field) { declare(parser, settings, row, field); }, row.field);
    }
}

std::vector<std::string> settings_as_options(const Settings& settings, WithSeed seed) {
    Options options;
    for (const SettingRow& row : kSettingRows) {
        if (seed == WithSeed::yes || std::string_view(row.name) != "seed") {
            const std::string option = std::string("--") + row.name;
            std::visit([&](const auto& field) { write(options, settings, option, field); },
                       row.field);
        }
    }
    return options;
}

std::map<std::string, std::string> options_by_name(const std::vector<std::string>& options) {
    std::map<std::string, std::string> by_name;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        // An option of another version takes a value when one follows it.
        const bool has_value =
            i + 1 < options.size() && !is_flag(option).value_or(options[i + 1].rfind("--", 0) == 0);
        std::string& value = by_name[option];
        if (has_value) {
            value += (value.empty() ? "" : " ") + options[++i];
        }
    }
    return by_name;
}

} // namespace arena
