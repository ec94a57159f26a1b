// Bots resolved from what the user gave; see bots.hpp.

#include "match/bots.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "process/program.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/near_names.hpp"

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

// The known name a mistyped word was most likely meant to be.
std::optional<std::string> near_miss(std::string_view word) {
    std::vector<std::string> names;
    for (const KnownBot& bot : kKnownBots) {
        names.emplace_back(bot.name);
    }
    return nearest_name(word, names);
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

// The names in a folder, sorted so that the nearest of equally near ones is
// always the same.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The word as it was likely meant: each part of its path, from the first that
// does not exist, replaced by the nearest name in its folder. Nothing unless
// the path so corrected exists.
std::optional<std::string> near_path(std::string_view word,
                                     const std::filesystem::path& start_dir) {
    const std::filesystem::path typed(word);
    std::filesystem::path at = typed.is_absolute() ? typed.root_path() : start_dir;
    std::string corrected = typed.is_absolute() ? typed.root_path().string() : "";
    std::error_code error;
    for (const std::filesystem::path& part : typed.relative_path()) {
        std::string name = part.string();
        if (!name.empty() && !std::filesystem::exists(at / name, error)) {
            const std::optional<std::string> near = nearest_name(name, folder_names(at));
            if (!near) {
                return std::nullopt;
            }
            name = *near;
        }
        at /= name;
        corrected += (corrected.empty() || corrected.ends_with('/') ? "" : "/") + name;
    }
    if (corrected == word || !std::filesystem::exists(at, error)) {
        return std::nullopt;
    }
    return corrected;
}

// "PATH: no such file", and the near miss of the word when there is one.
std::string no_such_file(std::string_view word, const std::filesystem::path& start_dir) {
    std::string message = (start_dir / word).lexically_normal().string() + ": no such file";
    if (const std::optional<std::string> near = near_path(word, start_dir)) {
        message += "; did you mean " + *near + "?";
    }
    return message;
}

constexpr std::string_view kScriptExtensions[] = {".py", ".sh",  ".js", ".rb",
                                                  ".pl", ".lua", ".jar"};

// Whether a word after the program names a file that the bot needs, and so
// must exist: it has a slash or ends in a script's extension, and it is not an
// option (a leading "-"), a setting or a list ("=", ":" or ","), nor a piece
// of code or text (a blank, a quote or another character a shell reads).
bool names_needed_file(std::string_view word) {
    if (word.empty() || word.front() == '-' ||
        word.find_first_of(" \t\n=:,;()[]{}<>|&$*?!'\"`\\") != std::string_view::npos) {
        return false;
    }
    return word.find('/') != std::string_view::npos ||
           std::any_of(std::begin(kScriptExtensions), std::end(kScriptExtensions),
                       [&](std::string_view extension) {
                           return word.size() > extension.size() && word.ends_with(extension);
                       });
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
        return no_such_file(word, start_dir);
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
        std::error_code error;
        if (names_needed_file(words[w]) && !std::filesystem::exists(start_dir / words[w], error)) {
            throw Error::input("bot " + quoted(given) + ": " + no_such_file(words[w], start_dir));
        }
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
