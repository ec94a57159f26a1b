// Whether a confined bot's user can reach its files; see sandbox_reach.hpp.

#include "process/sandbox_reach.hpp"

#include <sys/stat.h>
#include <vector>

#include "process/program.hpp"
#include "process/sandbox_view.hpp"
#include "util/paths.hpp"

namespace arena {

namespace {

namespace fs = std::filesystem;

// What the bots' user must be able to do with a path.
enum class Need { enter, run, read };

struct Blocked {
    fs::path path;
    Need need;
};

bool allows(const fs::path& path, Need need) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        return (info.st_mode & S_IXOTH) != 0;
    }
    if (need == Need::read) {
        return (info.st_mode & S_IROTH) != 0;
    }
    // A script is read by its interpreter, as the bot's user.
    const bool script = interpreter_of(path).has_value();
    return (info.st_mode & S_IXOTH) != 0 && (!script || (info.st_mode & S_IROTH) != 0);
}

// The first place that stops the bots' user on the way down to path from the
// shown folder that holds it; the folders above that are the sandbox's own.
std::optional<Blocked> first_block(const fs::path& path, Need need,
                                   const std::vector<fs::path>& shown) {
    if (in_every_view(path)) {
        return std::nullopt;
    }
    const fs::path* root = nullptr;
    for (const fs::path& folder : shown) {
        if (is_within(path, folder) &&
            (root == nullptr || folder.string().size() > root->string().size())) {
            root = &folder;
        }
    }
    if (root == nullptr) {
        return std::nullopt;
    }
    fs::path at = *root;
    for (const fs::path& part : path.lexically_relative(*root)) {
        if (part != "." && !allows(at, Need::enter)) {
            return Blocked{at, Need::enter};
        }
        at /= part;
    }
    if (!allows(path, need)) {
        return Blocked{path, need};
    }
    return std::nullopt;
}

// The files a program runs through: the program and the links on the way to
// it, and the interpreter of a script, itself a program.
void add_programs(const fs::path& program, int depth, std::vector<fs::path>& programs) {
    constexpr int kMaxInterpreters = 4;
    std::error_code error;
    const fs::path real = fs::canonical(program, error);
    if (depth > kMaxInterpreters || error) {
        return;
    }
    programs.push_back(program.lexically_normal());
    programs.push_back(real);
    const auto interpreter = interpreter_of(real);
    if (!interpreter) {
        return;
    }
    if (fs::path(interpreter->first).filename() == "env" && !interpreter->second.empty()) {
        if (const auto found = find_program(interpreter->second, "/")) {
            add_programs(*found, depth + 1, programs);
        }
        return;
    }
    add_programs(interpreter->first, depth + 1, programs);
}

std::string way_out(const Blocked& blocked) {
    std::string path = blocked.path.string();
    switch (blocked.need) {
    case Need::enter:
        return "cannot enter " + path + "; let every user enter it (chmod o+x " + path + ")";
    case Need::run:
        return "cannot run " + path + "; let every user run and read it (chmod o+rx " + path + ")";
    case Need::read:
        return "cannot read " + path + "; let every user read it (chmod o+r " + path + ")";
    }
    return path;
}

} // namespace

std::optional<std::string> out_of_bots_reach(const SandboxRequest& request) {
    const std::vector<fs::path> shown = readable_paths(request);
    std::vector<fs::path> programs;
    add_programs(request.program, 0, programs);
    std::optional<Blocked> blocked;
    for (const fs::path& program : programs) {
        blocked = blocked ? blocked : first_block(program, Need::run, shown);
    }
    for (std::size_t w = 1; w < request.command.size() && !blocked; ++w) {
        const fs::path word = request.command[w];
        std::error_code error;
        if (word.is_absolute() && fs::exists(word, error)) {
            blocked = first_block(word.lexically_normal(), Need::read, shown);
        }
    }
    if (!blocked) {
        return std::nullopt;
    }
    return "confined bots run as users of their own, who " + way_out(*blocked) +
           ", or run the bots unconfined (--no-sandbox)";
}

} // namespace arena
