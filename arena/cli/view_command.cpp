#include "cli/commands.hpp"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/options.hpp"
#include "process/program.hpp"

extern char** environ;

namespace arena {

namespace {

bool desktop_available() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    return find_program("xdg-open", std::filesystem::current_path()).has_value();
}

} // namespace

int view_command(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        throw UsageError("usage: arena view GAME_FOLDER");
    }
    const std::filesystem::path page =
        std::filesystem::absolute(std::filesystem::path(args[0]) / "replay.html");
    if (!std::filesystem::exists(page)) {
        std::cerr << "arena: " << page.string() << ": no replay there\n";
        return 1;
    }
    std::cout << page.string() << "\n";
    if (desktop_available()) {
        std::string program = "xdg-open";
        std::string target = page.string();
        char* argv[] = {program.data(), target.data(), nullptr};
        pid_t pid = -1;
        if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    return 0;
}

} // namespace arena
