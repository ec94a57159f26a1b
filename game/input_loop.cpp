// The protocol loop; see input_loop.hpp.

#include "game/input_loop.hpp"

#include <cstddef>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "game/ants.hpp"
#include "game/fatal.hpp"
#include "game/text.hpp"
#include "game/trace.hpp"
#include "strategy/Vorlith.hpp"

namespace game {

namespace {

constexpr std::size_t block_capacity = 100000;

// A block of input lines as read, newlines included. Byte 0 is a newline that
// belongs to no line, so that the block's first line starts after a newline
// like every other line.
class input_block {
public:
    input_block() { begin(); }

    void begin() {
        // A block far larger than usual does not keep its memory for the
        // rest of the game.
        if (bytes_.capacity() > 16 * block_capacity) {
            std::vector<char>().swap(bytes_);
        }
        bytes_.clear();
        bytes_.reserve(block_capacity);
        bytes_.push_back('\n');
        line_start_ = 1;
    }

    // Stores one byte; returns the line it completes, newline included, if it
    // is a newline. A carriage return right before the newline is dropped,
    // so that lines ended by CR LF read like lines ended by LF.
    bool store(char byte, std::string_view& line_and_newline) {
        if (byte != '\n') {
            bytes_.push_back(byte);
            return false;
        }
        if (bytes_.size() > line_start_ && bytes_.back() == '\r') {
            bytes_.back() = '\n';
        } else {
            bytes_.push_back(byte);
        }
        line_and_newline = text().substr(line_start_);
        line_start_ = bytes_.size();
        return true;
    }

    std::string_view text() const { return {bytes_.data(), bytes_.size()}; }

    // The block from its first line on.
    std::string_view settings_text() const { return text().substr(1); }

    // The block without its first line. The search for the first line's end
    // starts at its second byte, so an empty first line takes the second
    // line with it.
    std::string_view turn_lines() const {
        const std::size_t newline = text().find('\n', 2);
        return newline == std::string_view::npos ? std::string_view{} : text().substr(newline + 1);
    }

private:
    std::vector<char> bytes_;
    std::size_t line_start_ = 1;
};

enum class block_end { none, settings, turn };

block_end ending_of(std::string_view line) {
    // Object lines, nearly all of the input, begin with other bytes.
    if (line.empty() || (line[0] != 'g' && line[0] != 'r')) {
        return block_end::none;
    }
    const std::string_view text = text_of(line);
    if (text == "go") {
        return block_end::turn;
    }
    if (text == "ready") {
        return block_end::settings;
    }
    return block_end::none;
}

void play_turn(const input_block& block, game_setup& setup, turn_state& state, std::FILE* output) {
    _init_map(block.turn_lines(), setup);
    _init_game(setup, state);
    vorlith::do_turn(state, setup, output);
}

void read_settings(const input_block& block, game_setup& setup, turn_state& state) {
    _init_ants(block.settings_text(), setup);
    state.last_ant_id = -1;
}

// A reply that cannot be written is not retried or reported: the loop has no
// exit of its own and the engine, which reads the replies, sees it missing.
void answer(std::FILE* output) {
    std::fputs("go\n", output); // NOLINT(cert-err33-c): see above
    std::fflush(output);        // NOLINT(cert-err33-c): see above
}

int run(std::FILE* input, std::FILE* output) {
    game_setup setup;
    turn_state state;
    input_block block;
    std::string_view line;
    // Nothing else reads the stream: the unlocked reads fill the same buffer
    // through the same system calls, at a fraction of the cost per byte.
    for (int byte = getc_unlocked(input); byte != EOF; byte = getc_unlocked(input)) {
        if (!block.store(static_cast<char>(byte), line)) {
            continue;
        }
        trace::echo(line);
        line.remove_suffix(1);
        switch (ending_of(line)) {
        case block_end::none:
            continue;
        case block_end::turn:
            play_turn(block, setup, state, output);
            break;
        case block_end::settings:
            read_settings(block, setup, state);
            break;
        }
        answer(output);
        block.begin();
    }
    // The engine closed the input: a block without its closing line is left
    // unanswered.
    return 0;
}

} // namespace

// The last words of a bot that cannot go on; when even they cannot be
// written there is nothing left to tell.
int main_loop(std::FILE* input, std::FILE* output) {
    // NOLINTBEGIN(cert-err33-c): see above
    try {
        return run(input, output);
    } catch (const fatal_error& error) {
        std::fprintf(stderr, "vorlith: %s\n", error.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vorlith: out of memory\n");
    } catch (const std::length_error&) {
        std::fprintf(stderr, "vorlith: out of memory\n");
    }
    // NOLINTEND(cert-err33-c)
    return 1;
}

} // namespace game
