#include "match/bots.hpp"

#include <stdexcept>
#include <unistd.h>

#include "util/files.hpp"

namespace arena {

std::filesystem::path arena_directory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

BotEntry resolve_bot(std::string_view given) {
    struct Known {
        std::string_view name;
        std::string_view path;
    };
    static constexpr Known known[] = {{"random", "../bots/bot-random"},
                                      {"gatherer", "../bots/bot-gatherer"},
                                      {"raider", "../bots/bot-raider"},
                                      {"vorlith", "../vorlith"}};
    BotEntry entry;
    entry.given = std::string(given);
    for (const Known& bot : known) {
        if (given == bot.name) {
            const std::filesystem::path path = (arena_directory() / bot.path).lexically_normal();
            entry.name = std::string(bot.name);
            entry.command = {path.string()};
            entry.command_line = shell_quote(path.string());
            return entry;
        }
    }
    entry.command = split_command(given);
    if (entry.command.empty()) {
        throw std::invalid_argument("empty bot command");
    }
    entry.name = std::filesystem::path(entry.command.front()).filename().string();
    for (const std::string& word : entry.command) {
        entry.command_line += (entry.command_line.empty() ? "" : " ") + shell_quote(word);
    }
    return entry;
}

} // namespace arena
