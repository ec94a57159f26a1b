// Files below a served folder; see game_files.hpp.

#include "watch/game_files.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replay/live_trace.hpp"
#include "util/paths.hpp"

namespace arena {

// Turns a request path into an opened, checked file and its bytes, and names its media type. The
// path is first split into plain names, which open_below joins to the real root and opens; the
// resulting descriptor, not the path, is then checked, so later changes to the folder cannot alter
// what was judged. read_opened takes that descriptor and the size recorded at opening. Nothing
// here keeps state between calls, and failures come back as empty results or a refusal.
std::optional<RequestPath> split_request_path(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    RequestPath request;
    path.remove_prefix(1);
    // "/bot-0/stderr.txt" gives two names and returns inside the loop. "/bot-0/" leaves nothing
    // after its slash, so the loop ends and folder is set; so does "/" alone, with no names.
    // "/a//b" fails on the empty name between the slashes.
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (name.empty() || name == "." || name == "..") {
            return std::nullopt;
        }
        request.names.emplace_back(name);
        if (slash == std::string_view::npos) {
            return request;
        }
        path.remove_prefix(slash + 1);
    }
    request.folder = true;
    return request;
}

namespace {

// Where an open descriptor leads, as the kernel resolved it.
std::optional<std::filesystem::path> opened_path(int fd) {
    std::error_code error;
    std::filesystem::path path =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

} // namespace

OpenResult open_below(const std::filesystem::path& root, const std::vector<std::string>& names) {
    std::error_code error;
    // The kernel reports the opened file's path with links resolved, so root must be resolved too:
    // a root reached through a link would otherwise never match as a prefix.
    const std::filesystem::path real_root = std::filesystem::canonical(root, error);
    if (error || names.empty()) {
        return {};
    }
    std::filesystem::path target = real_root;
    for (const std::string& name : names) {
        target /= name;
    }
    // Not blocking: a FIFO a bot left in its folder must not hold the server.
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        return {std::nullopt, errno == ELOOP ? OpenRefusal::outside : OpenRefusal::missing};
    }
    const std::optional<std::filesystem::path> real = opened_path(fd.get());
    // With root /srv/g, a link there to /etc/hosts opens, but its real path does not start with
    // root's components and is refused.
    if (!real || !lies_below(*real, real_root)) {
        return {std::nullopt, OpenRefusal::outside};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {std::nullopt, OpenRefusal::not_a_file};
    }
    // A regular file: its reads may block, as those who send it expect.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return {OpenedFile{std::move(fd), static_cast<std::uint64_t>(status.st_size)},
            OpenRefusal::missing};
}

std::optional<std::string> read_opened(const OpenedFile& file, std::uint64_t limit) {
    if (file.size > limit) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, std::size_t{64} * 1024> buffer{};
    for (;;) {
        const ssize_t count = ::read(file.fd.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return text;
        }
        // The size recorded at opening may be outdated, so the bound is checked before each
        // append; exactly limit bytes still pass.
        if (text.size() + static_cast<std::size_t>(count) > limit) {
            // It grew past the limit while it was read.
            return std::nullopt;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

std::string media_type(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
    if (extension == ".json") {
        return "application/json";
    }
    if (name == kLiveTraceName) {
        return "application/x-ndjson";
    }
    if (extension == ".txt" || extension == ".log" || extension == ".html") {
        return "text/plain; charset=utf-8";
    }
    return "application/octet-stream";
}

bool is_game_folder(const std::filesystem::path& folder) {
    // The overloads taking an error code do not throw: a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return std::filesystem::exists(folder / "replay.json", error) ||
           std::filesystem::exists(folder / "result.json", error) ||
           std::filesystem::exists(folder / kLiveTraceName, error) ||
           std::filesystem::is_directory(folder / "bot-0", error);
}

} // namespace arena
