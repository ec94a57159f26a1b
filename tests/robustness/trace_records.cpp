// The trace cut into records; see trace_records.hpp.

#include "tests/robustness/trace_records.hpp"

#include <array>
#include <charconv>
#include <optional>

namespace robustness {

namespace {

// The records of the trace, as the bot formats them: "%d" is a decimal
// number, "%c" one byte, "%s" the outcome of a move.
constexpr std::array record_formats = {
    "GAME: [%d,%d]\n",
    "load time = %d\n",
    "turn time = %d\n",
    "turns = %d\n",
    "view radius = %d\n",
    "attack radius = %d\n",
    "spawn radius = %d\n",
    "seed = %d\n",
    "MAP[%d,%d]: \n",
    "\nFOUND: a->%d  e->%d  f->%d  d->%d  h->%d\n",
    "\nturn %d - a(%d)[%d,%d]: explorer[%d] -> %c",
    "\nturn %d - a(%d): group size = %d direc = %d",
    "\nturn %d - Explorer FOUND e(%d): [%d,%d]->[%d,%d]",
    "\nturn %d - Explorer SAVED e(%d): [%d,%d] - %c",
    "\nturn %d - NOT MOVE a(%d): [%d,%d]",
    "\nturn %d - %s a(%d): [%d,%d]->[%d,%d]",
    "I AM PLAYER %d - Own Hills = %d",
    "enemy hill [%d,%d]",
    "\nenemy hill DESTROYED! [%d,%d]",
    "\nOBST [%d,%d]",
};
constexpr std::array move_outcomes = {"MOVE", "AVOID OBSTACLE"};

std::optional<std::size_t> match_number(std::string_view text, std::size_t at) {
    std::size_t end = at;
    if (end < text.size() && text[end] == '-') {
        ++end;
    }
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    return end == digits ? std::nullopt : std::optional(end);
}

// The end of the record of `format` that begins at `at`, if one does.
std::optional<std::size_t> match(std::string_view format, std::string_view text, std::size_t at) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char field = format[++i];
            std::optional<std::size_t> next;
            if (field == 'd') {
                next = match_number(text, at);
            } else if (field == 'c' && at < text.size()) {
                next = at + 1;
            } else if (field == 's') {
                for (const std::string_view outcome : move_outcomes) {
                    if (text.substr(at).starts_with(outcome)) {
                        next = at + outcome.size();
                    }
                }
            }
            if (!next) {
                return std::nullopt;
            }
            at = *next;
        } else if (at < text.size() && text[at] == format[i]) {
            ++at;
        } else {
            return std::nullopt;
        }
    }
    return at;
}

int number_at(std::string_view text, std::size_t at) {
    int value = 0;
    std::from_chars(text.data() + at, text.data() + text.size(), value);
    return value;
}

// The map dump: its header, then as many rows of as many cell bytes as the
// header gives (no rows when either size is below 1). Cell bytes may be any
// byte, a newline included, so the rows are counted, not searched.
std::optional<std::size_t> match_dump(std::string_view text, std::size_t at) {
    const std::optional<std::size_t> header = match("\nCURRENT MAP [%d,%d]:\n", text, at);
    if (!header) {
        return std::nullopt;
    }
    const std::size_t open = text.find('[', at);
    const std::size_t comma = text.find(',', open);
    const long long rows = number_at(text, open + 1);
    const long long cols = number_at(text, comma + 1);
    const long long size = rows >= 1 && cols >= 1 ? rows * (cols + 1) : 0;
    if (static_cast<long long>(text.size() - *header) < size) {
        return std::nullopt;
    }
    return *header + static_cast<std::size_t>(size);
}

} // namespace

RecordSplit split_trace(std::string_view trace) {
    RecordSplit split;
    std::size_t at = 0;
    while (at < trace.size()) {
        std::optional<std::size_t> end = match_dump(trace, at);
        for (std::size_t i = 0; !end && i < record_formats.size(); ++i) {
            end = match(record_formats[i], trace, at);
        }
        if (!end) {
            split.error = "no record at offset " + std::to_string(at) + ": \"" +
                          std::string(trace.substr(at, 60)) + "\"";
            return split;
        }
        at = *end;
        split.ends.push_back(at);
    }
    return split;
}

} // namespace robustness
