#pragma once

// What the arena's tests share: maps and settings built by hand, bots and
// games played in the tests' folder, and the mark on every process they start.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/world.hpp"
#include "map/map.hpp"
#include "match/bots.hpp"
#include "match/game.hpp"
#include "tests/support/scratch_directory.hpp"
#include "util/error.hpp"

namespace arena::test {

// Whether the tests and the bots they run were built with AddressSanitizer,
// whose own memory swamps what a test would measure.
constexpr bool built_with_sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// The environment variable that marks the processes the tests start.
inline constexpr const char* kProcessMark = "ARENA_TEST_PROCESS_MARK";

// A map from its rows, with the header made from them.
MapData map_of(const std::vector<std::string>& rows, int players);

// Settings with no random food, so that a hand-worked state stays exact.
Settings quiet_settings();

// Players far apart on one long strip, each with an ant on its hill.
MapData strip_map(int players);

// Generous time limits: the tests must hold on a loaded machine and under
// sanitizers, where starting a confined bot can take seconds. A game with a
// bot that never answers its load sets a shorter load time of its own.
Settings patient_settings(int turns);

// A game of the given bots on the strip map, with patient settings for the
// given turns, played in folder.
GameOptions strip_game(std::vector<BotEntry> bots, int turns, std::filesystem::path folder);

// The folder of this run's tests under the system's temporary folder.
support::ScratchDirectory& tests_folder();

// A fresh, empty folder in tests_folder().
std::filesystem::path temporary_folder(const std::string& name);

// The mock bot with the given arguments.
BotEntry mock_bot(const std::string& arguments);

// A bot's working folder as the bot sees it while it plays. A confined bot
// writes a disk of its own, which the host sees only through the bot's
// processes (as /proc/PID/cwd); an unconfined bot, and every bot once the
// game is over, writes work itself, which is what is given back then.
std::filesystem::path live_work_folder(const std::filesystem::path& work);

// What a mock bot's attacks recorded in attempts.txt in folder: the outcome
// of each attempt, by its name ("attempt: outcome" lines).
std::map<std::string, std::string> attempts_of(const std::filesystem::path& folder);

// The process ids a mock bot wrote to its pid file; empty until it exists.
std::vector<pid_t> read_pids(const std::filesystem::path& file);

// The processes still running (zombies aside) that this test process started,
// directly or not, whatever namespaces they run in: everything it starts
// carries a mark in its environment.
std::vector<pid_t> started_processes();

// Waits up to ten seconds for every process started_processes() names to
// end; true when they all did.
bool started_processes_end();

// Moves an ant standing on (row, col) of the world's live ants.
Move move_of(const World& world, int row, int col, Direction direction);

// The kind of the Error a call throws, which decides the exit status; nothing
// when it throws none.
template <typename Call> std::optional<ErrorKind> error_kind_of(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.kind();
    }
    return std::nullopt;
}

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a command line through the shell, in folder, and returns its exit status
// and standard output.
CommandResult run_command(const std::string& command, const std::filesystem::path& folder);

} // namespace arena::test
