#include "match/bots.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "process/program.hpp"
#include "util/error.hpp"
#include "util/files.hpp"

namespace arena {

namespace {

struct KnownBot {
    std::string_view name;
    // Relative to the arena's folder.
    std::string_view path;
};

constexpr KnownBot kKnownBots[] = {{"vorlith", "../vorlith"},
                                   {"random", "../bots/bot-random"},
                                   {"gatherer", "../bots/bot-gatherer"},
                                   {"raider", "../bots/bot-raider"}};

std::string known_list() {
    std::string list;
    for (const KnownBot& bot : kKnownBots) {
        list += (list.empty() ? "" : ", ") + std::string(bot.name);
    }
    return list;
}

// The number of single-letter insertions, deletions, replacements and swaps of
// neighbours that turn a into b, letter case aside.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The known name a mistyped word was most likely meant to be.
std::optional<std::string_view> near_miss(std::string_view word) {
    constexpr std::size_t kMaxTypos = 2;
    std::optional<std::string_view> best;
    std::size_t best_distance = kMaxTypos + 1;
    for (const KnownBot& bot : kKnownBots) {
        const std::size_t distance = edit_distance(word, bot.name);
        if (distance < best_distance) {
            best = bot.name;
            best_distance = distance;
        }
    }
    return best;
}

bool is_name_letter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
}

// Splits "NAME=REST" when the text starts with a name of letters, digits,
// dots, underscores and dashes followed by "="; the name is empty otherwise.
std::pair<std::string_view, std::string_view> split_name(std::string_view given) {
    const std::size_t equals = given.find('=');
    if (equals == std::string_view::npos || equals == 0 ||
        !std::all_of(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(equals),
                     is_name_letter)) {
        return {{}, given};
    }
    return {given.substr(0, equals), given.substr(equals + 1)};
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Why the first word of a command names no program that can run.
std::string missing_program(std::string_view word, const std::filesystem::path& start_dir) {
    if (word.find('/') == std::string_view::npos) {
        std::string message =
            "not a known bot (" + known_list() + ") and no program " + quoted(word) + " in PATH";
        if (const auto name = near_miss(word)) {
            message += "; did you mean " + std::string(*name) + "?";
        }
        return message;
    }
    const std::filesystem::path path = (start_dir / word).lexically_normal();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return path.string() + ": no such file";
    }
    if (std::filesystem::is_directory(path, error)) {
        return path.string() + " is a folder, not a program";
    }
    return path.string() + " may not be executed (make it executable with chmod +x, or give "
                           "its interpreter first, as in \"python3 bot.py\")";
}

BotEntry known_bot(const KnownBot& bot) {
    const std::filesystem::path path = (arena_directory() / bot.path).lexically_normal();
    if (!find_program(path.string(), "/")) {
        throw Error::input("bot " + quoted(bot.name) + " is not built (no program " +
                           path.string() + "); build the project first");
    }
    BotEntry entry;
    entry.name = std::string(bot.name);
    entry.program = path;
    entry.command = {path.string()};
    entry.command_line = shell_quote(path.string());
    entry.portable = std::string(bot.name);
    return entry;
}

// A word as it is meant where the user typed it: absolute when it names an
// existing file or folder there.
std::string anchored(const std::string& word, const std::filesystem::path& start_dir) {
    if (word.empty()) {
        return word;
    }
    std::error_code error;
    const std::filesystem::path path = (start_dir / word).lexically_normal();
    return std::filesystem::exists(path, error) ? path.string() : word;
}

BotEntry command_bot(std::string_view given, std::string_view line,
                     const std::filesystem::path& start_dir) {
    std::vector<std::string> words;
    try {
        words = split_command(line);
    } catch (const Error& error) {
        throw Error::input("bot " + quoted(given) + ": " + error.what());
    }
    if (words.empty()) {
        throw Error::input("bot " + quoted(given) + ": no command");
    }
    const std::optional<std::filesystem::path> program = find_program(words.front(), start_dir);
    if (!program) {
        throw Error::input("bot " + quoted(given) + ": " +
                           missing_program(words.front(), start_dir));
    }
    BotEntry entry;
    entry.program = *program;
    entry.name = program->filename().string();
    std::vector<std::string> portable = words;
    if (words.front().find('/') != std::string::npos) {
        portable.front() = program->string();
    }
    for (std::size_t w = 1; w < words.size(); ++w) {
        portable[w] = anchored(words[w], start_dir);
    }
    entry.command = portable;
    entry.command.front() = program->string();
    entry.command_line = shell_line(entry.command);
    entry.portable = shell_line(portable);
    return entry;
}

} // namespace

std::filesystem::path arena_directory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

BotEntry resolve_bot(std::string_view given, const std::filesystem::path& start_dir) {
    const std::pair<std::string_view, std::string_view> parts = split_name(given);
    const std::string_view name = parts.first;
    const std::string_view rest = parts.second;
    const auto known = std::find_if(std::begin(kKnownBots), std::end(kKnownBots),
                                    [&](const KnownBot& bot) { return bot.name == rest; });
    BotEntry entry = known != std::end(kKnownBots)
                         ? known_bot(*known)
                         : command_bot(given, rest, std::filesystem::absolute(start_dir));
    entry.given = std::string(given);
    if (!name.empty()) {
        entry.name = std::string(name);
        entry.portable = std::string(name) + "=" + entry.portable;
    }
    return entry;
}

} // namespace arena
