/*
 * Reads a command's argument words one after another and turns them into option names, checked
 * values and fields of Settings. The caller takes an option's name first; if the word had the
 * "name=value" form, the value is held in the reader until the next value is asked for. Whole
 * numbers and decimals are fetched through that same step, so both spellings work for them. A
 * missing or malformed value is thrown as a usage Error, while an unknown settings name is only
 * reported by a false return, so that a caller can try its own options.
 */
#include "cli/options.hpp"

#include <charconv>
#include <filesystem>

namespace arena {

// A bare "--" has just two characters and so is no option, and neither is "-x". The done() test
// comes first because it guards the indexing after it.
bool ArgReader::next_is_option() const {
    return !done() && args_[next_].size() > 2 && args_[next_].compare(0, 2, "--") == 0;
}

// Call this only after next_is_option() returned true: neither the end of the arguments nor the
// two dashes are checked here. "--turns=20" returns "turns" and keeps "20" pending.
std::string ArgReader::take_option() {
    std::string word = args_[next_++].substr(2);
    // The first '=' splits the word, so "--a=b=c" gives the name "a" and the value "b=c". "--a="
    // has a pending value too, an empty one.
    const std::size_t equals = word.find('=');
    has_pending_value_ = equals != std::string::npos;
    if (has_pending_value_) {
        pending_value_ = word.substr(equals + 1);
        word.resize(equals);
    }
    return word;
}

std::string ArgReader::take_value(const std::string& option) {
    if (has_pending_value_) {
        // The pending value is handed out once; the next call reads from the arguments again.
        has_pending_value_ = false;
        return pending_value_;
    }
    if (done()) {
        throw Error::usage("--" + option + " needs a value");
    }
    // The word is taken whatever it looks like, so "--turns -5" reaches the range check and is
    // refused there.
    return args_[next_++];
}

// The caller must have checked done() first.
std::string ArgReader::take_word() {
    return args_[next_++];
}

long long ArgReader::take_integer(const std::string& option, long long low, long long high) {
    const std::string text = take_value(option);
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit: "12x" yields 12 with ptr at the
    // "x", which the last test refuses. A number too large for long long is refused through ec.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        throw Error::usage("--" + option + " needs a whole number, got \"" + text + "\"");
    }
    if (value < low || value > high) {
        throw Error::usage("--" + option + " must be " + std::to_string(low) + " to " +
                           std::to_string(high) + ", got " + text);
    }
    return value;
}

double ArgReader::take_number(const std::string& option, double low, double high) {
    const std::string text = take_value(option);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is written as a negation so that "nan", which from_chars accepts, is refused:
    // each comparison with it is false.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !(value >= low && value <= high)) {
        throw Error::usage("--" + option + " needs a number from " + std::to_string(low) + " to " +
                           std::to_string(high) + ", got \"" + text + "\"");
    }
    return value;
}

// The defaults in parentheses are plain text here, so a changed default in Settings has to be
// changed in this table as well.
const char* const kSettingsHelp =
    "  --turns N          turn limit (500)\n"
    "  --loadtime MS      time for the first \"go\" (3000)\n"
    "  --turntime MS      time for each turn's \"go\" (500)\n"
    "  --viewradius2 R    view radius squared (77)\n"
    "  --attackradius2 R  attack radius squared (5)\n"
    "  --spawnradius2 R   food gathering radius squared (1)\n"
    "  --food-rate F      new food per player per turn, on average (0.5)\n"
    "  --start-food N     food cells placed near every hill at the start (3)\n"
    "  --seed S           the game's seed, 0 to 4294967295 (0)\n"
    "  --no-timeout       no time limits, for debugging a bot\n"
    "  --no-sandbox       run bots as plain processes, with the arena's rights\n"
    "  --sandbox          refuse to play when bots cannot be confined\n"
    "  --sandbox-ro DIR   a folder confined bots may read; repeat it for more\n"
    "  --bot-memory MIB   address space of each bot process (2048; 0: no limit)\n"
    "  --bot-processes N  processes and threads a bot may have (256; 0: no limit)\n"
    "  --log-limit MIB    what is kept of each bot's game.log and transcript (4)\n";

namespace {

// A folder given on the command line, made absolute so that a game command
// printed with it means the same anywhere.
std::string read_folder(const std::string& option, const std::string& given) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(given, error).lexically_normal();
    // The error_code forms do not throw, so a path that cannot be examined ends in the same usage
    // Error as a missing one.
    if (given.empty() || error || !std::filesystem::is_directory(folder, error)) {
        throw Error::usage("--" + option + " " + given + ": no such folder");
    }
    return folder.string();
}

} // namespace

// The ranges passed below also keep the narrowing casts lossless, so a wider limit needs a look at
// its field's type.
bool read_setting_option(const std::string& option, ArgReader& reader, Settings& settings) {
    constexpr long long kMaxMs = 3'600'000;
    if (option == "turns") {
        settings.turns = static_cast<int>(reader.take_integer(option, 1, 100000));
    } else if (option == "loadtime") {
        settings.loadtime_ms = static_cast<int>(reader.take_integer(option, 1, kMaxMs));
    } else if (option == "turntime") {
        settings.turntime_ms = static_cast<int>(reader.take_integer(option, 1, kMaxMs));
    } else if (option == "viewradius2") {
        settings.viewradius2 = static_cast<int>(reader.take_integer(option, 0, 100000));
    } else if (option == "attackradius2") {
        settings.attackradius2 = static_cast<int>(reader.take_integer(option, 0, 100000));
    } else if (option == "spawnradius2") {
        settings.spawnradius2 = static_cast<int>(reader.take_integer(option, 0, 100000));
    } else if (option == "food-rate") {
        settings.food_rate = reader.take_number(option, 0, 100);
    } else if (option == "start-food") {
        settings.start_food_per_hill = static_cast<int>(reader.take_integer(option, 0, 100));
    } else if (option == "seed") {
        // The upper limit is 2^32 - 1, the largest value that std::uint32_t holds.
        settings.seed = static_cast<std::uint32_t>(reader.take_integer(option, 0, 4294967295LL));
    } else if (option == "no-timeout") {
        settings.no_timeout = true;
    } else if (option == "no-sandbox" || option == "sandbox") {
        // Both flags write the same field, so the one given last decides.
        settings.sandbox = option == "sandbox" ? SandboxMode::required : SandboxMode::off;
    } else if (option == "sandbox-ro") {
        settings.sandbox_read_only.push_back(read_folder(option, reader.take_value(option)));
    } else if (option == "bot-memory") {
        settings.bot_memory_mib = static_cast<int>(reader.take_integer(option, 0, 1 << 20));
    } else if (option == "bot-processes") {
        settings.bot_processes = static_cast<int>(reader.take_integer(option, 0, 1 << 20));
    } else if (option == "log-limit") {
        settings.log_limit_mib = static_cast<int>(reader.take_integer(option, 1, 1 << 20));
    } else {
        // Nothing has been taken from the reader at this point, so a pending value is still there
        // for whoever handles the option.
        return false;
    }
    return true;
}

} // namespace arena
