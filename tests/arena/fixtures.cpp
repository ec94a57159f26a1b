#include "tests/arena/fixtures.hpp"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace arena::test {

MapData map_of(const std::vector<std::string>& rows, int players) {
    std::string text = "rows " + std::to_string(rows.size()) + "\ncols " +
                       std::to_string(rows.front().size()) + "\nplayers " +
                       std::to_string(players) + "\n";
    for (const std::string& row : rows) {
        text += "m " + row + "\n";
    }
    return parse_map(text, "test.map");
}

Settings quiet_settings() {
    Settings settings;
    settings.food_rate = 0;
    settings.start_food_per_hill = 0;
    return settings;
}

support::scratch_directory& tests_folder() {
    static support::scratch_directory folder("arena-test");
    return folder;
}

std::filesystem::path temporary_folder(const std::string& name) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder =
        tests_folder() / (std::string(info ? info->name() : "x") + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

BotEntry mock_bot(const std::string& arguments) {
    return resolve_bot(std::string(ARENA_TEST_MOCK_BOT) + " " + arguments,
                       std::filesystem::current_path());
}

std::vector<pid_t> read_pids(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

Move move_of(const World& world, int row, int col, Direction direction) {
    const int ant = world.ant_at(world.geometry().cell(row, col));
    EXPECT_GE(ant, 0) << "no ant on " << row << "," << col;
    return {ant, direction};
}

CommandResult run_command(const std::string& command, const std::filesystem::path& folder) {
    CommandResult result;
    const std::string line = "cd '" + folder.string() + "' && " + command;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.output.append(buffer, count);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace arena::test
