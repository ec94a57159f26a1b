// Lists of processor cores: reading, writing, the usable ones, division.
#include "process/cpu_cores.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sched.h>

#include "util/error.hpp"

namespace arena {

namespace {

// Turns core lists between text and ascending vectors, and reads or sets the calling process's
// affinity through the scheduler. Text from a user is parsed strictly, with exceptions, and
// checked against the current affinity mask. A second parser works on a plain C string and reports
// through errno, without building strings or vectors, so that it can run between a fork and an
// exec.
constexpr int kMostCores = CPU_SETSIZE;

// One number of a list, the whole of the word.
int read_core(std::string_view word, std::string_view text, const std::string& option) {
    int core = -1;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), core);
    // Trailing characters count as an error, and so does a negative number: the second half of
    // "1--2" reaches here as "-2". The upper bound also limits how far a range can expand.
    if (error != std::errc() || end != word.data() + word.size() || core < 0 ||
        core >= kMostCores) {
        throw Error::usage(option + " " + std::string(text) +
                           ": not a list of cores such as 0-3,8");
    }
    return core;
}

} // namespace

CoreList read_core_list(std::string_view text, const std::string& option) {
    CoreList cores;
    std::string_view rest = text;
    // The second condition sends an empty text through read_core once, which rejects it instead of
    // returning an empty list.
    while (!rest.empty() || cores.empty()) {
        const std::string_view item = rest.substr(0, rest.find(','));
        // The last item has no comma after it, so the length to drop is capped at what remains.
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        const std::size_t dash = item.find('-');
        const int first = read_core(item.substr(0, dash), text, option);
        const int last =
            dash == std::string_view::npos ? first : read_core(item.substr(dash + 1), text, option);
        if (last < first) {
            throw Error::usage(option + " " + std::string(text) + ": a range runs backwards");
        }
        for (int core = first; core <= last; ++core) {
            cores.push_back(core);
        }
    }
    // Items may overlap or come in any order: "8,0-3,2" becomes {0, 1, 2, 3, 8}.
    std::sort(cores.begin(), cores.end());
    cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
    // If the affinity can't be read this is empty, and every requested core is refused.
    const CoreList usable = usable_cores();
    for (const int core : cores) {
        if (!std::binary_search(usable.begin(), usable.end(), core)) {
            throw Error::usage(option + " " + std::string(text) + ": core " + std::to_string(core) +
                               " is not one the arena may run on (" + core_list_text(usable) + ")");
        }
    }
    return cores;
}

std::string core_list_text(const CoreList& cores) {
    std::string text;
    for (std::size_t i = 0; i < cores.size();) {
        std::size_t end = i + 1;
        // For {0, 1, 2, 3, 8} the first run stops at index 4 and gives "0-3"; the next holds one
        // core and gives ",8".
        while (end < cores.size() && cores[end] == cores[end - 1] + 1) {
            ++end;
        }
        text += (text.empty() ? "" : ",") + std::to_string(cores[i]);
        if (end - i > 1) {
            text += "-" + std::to_string(cores[end - 1]);
        }
        i = end;
    }
    return text;
}

CoreList usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CoreList cores;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return cores;
    }
    for (int core = 0; core < kMostCores; ++core) {
        if (CPU_ISSET(static_cast<std::size_t>(core), &set)) {
            cores.push_back(core);
        }
    }
    return cores;
}

bool keep_to_cores(const char* list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const char* at = list; *at != '\0';) {
        char* end = nullptr;
        const long first = std::strtol(at, &end, 10);
        long last = first;
        if (end != at && *end == '-') {
            last = std::strtol(end + 1, &end, 10);
        }
        // Checked before CPU_SET, so that no index falls outside the set.
        if (end == at || first < 0 || last >= CPU_SETSIZE || (*end != ',' && *end != '\0')) {
            errno = EINVAL;
            return false;
        }
        for (long core = first; core <= last; ++core) {
            CPU_SET(static_cast<std::size_t>(core), &set);
        }
        at = *end == ',' ? end + 1 : end;
    }
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

std::vector<CoreList> split_cores(const CoreList& cores, std::size_t parts, std::size_t size) {
    std::vector<CoreList> sets;
    // Only full sets are made: 5 cores in 3 parts of 2 give two sets and leave the last core out.
    // A size of 0 gives none.
    for (std::size_t part = 0; part < parts && (part + 1) * size <= cores.size() && size > 0;
         ++part) {
        const auto first = cores.begin() + static_cast<std::ptrdiff_t>(part * size);
        sets.emplace_back(first, first + static_cast<std::ptrdiff_t>(size));
    }
    return sets;
}

} // namespace arena
