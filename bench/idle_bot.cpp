// A bot that orders nothing: it answers every block with "go" as soon as the
// block's last line ("ready" or "go") has arrived, and reads nothing else into
// memory, so that a game against it measures the engine rather than the bot.
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

bool write_go() {
    static constexpr std::string_view go = "go\n";
    std::size_t written = 0;
    while (written < go.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, go.data() + written, go.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Keeps the start of the line being read, enough to tell the two block ends.
class LineStart {
public:
    void add(const char* data, std::size_t size) {
        const std::size_t room = sizeof text_ - length_;
        const std::size_t taken = size < room ? size : room;
        std::memcpy(text_ + length_, data, taken);
        length_ += taken;
        long_ = long_ || size > room;
    }
    bool ends_block() const {
        const std::string_view line(text_, length_);
        return !long_ && (line == "go" || line == "ready");
    }
    void clear() {
        length_ = 0;
        long_ = false;
    }

private:
    char text_[6] = {};
    std::size_t length_ = 0;
    bool long_ = false;
};

} // namespace

int main() {
    static char buffer[1 << 16];
    LineStart line;
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return 0;
        }
        const char* next = buffer;
        const char* const end = buffer + count;
        while (next < end) {
            const auto* newline = static_cast<const char*>(
                std::memchr(next, '\n', static_cast<std::size_t>(end - next)));
            if (newline == nullptr) {
                line.add(next, static_cast<std::size_t>(end - next));
                break;
            }
            line.add(next, static_cast<std::size_t>(newline - next));
            if (line.ends_block() && !write_go()) {
                return 0;
            }
            line.clear();
            next = newline + 1;
        }
    }
}
