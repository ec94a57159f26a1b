#include "process/bot_link.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "protocol/orders.hpp"

namespace arena {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Input a bot has not read yet; past this it is taken to have stopped reading.
constexpr std::size_t kPendingInputLimit = std::size_t{64} << 20;

// How long an ended output waits for the process to be seen exiting, so that
// an exit status can tell a crash from a clean exit.
constexpr Micros kExitGrace = 200'000;

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void StderrLines::add(std::string_view bytes, int turn) {
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        const std::size_t room = kLineLimit + 1 - partial_.size();
        partial_.append(piece.substr(0, room));
        over_ = over_ || piece.size() > room;
        if (newline == std::string_view::npos) {
            return;
        }
        complete(turn);
        bytes.remove_prefix(newline + 1);
    }
}

void StderrLines::end(int turn) {
    if (!partial_.empty() || over_) {
        complete(turn);
    }
}

void StderrLines::complete(int turn) {
    std::string text;
    text.swap(partial_);
    if (text.size() > kLineLimit) {
        // A UTF-8 character is at most four bytes: the cut moves back over at
        // most three bytes that continue the character it would split.
        std::size_t length = kLineLimit;
        for (int back = 0; back < 3 && length > 0 && is_continuation_byte(text[length]); ++back) {
            --length;
        }
        text.resize(length);
        text += " [cut]";
    }
    lines_.push_back({turn, std::move(text)});
    over_ = false;
}

BotLink::BotLink(const std::vector<std::string>& command, const std::filesystem::path& folder)
    : child_(ChildProcess::spawn({command, folder, SIGKILL, std::nullopt})), folder_(folder),
      transcript_(folder / "transcript.txt.tmp", std::ios::binary | std::ios::trunc),
      stderr_file_(folder / "stderr.txt.tmp", std::ios::binary | std::ios::trunc) {}

BotLink::~BotLink() = default;

int BotLink::stdin_fd() const {
    return has_output_pending() ? child_.stdin_fd() : -1;
}
int BotLink::stdout_fd() const {
    return waiting_ ? child_.stdout_fd() : -1;
}
int BotLink::stderr_fd() const {
    return child_.stderr_fd();
}

void BotLink::note(char direction, std::string_view line) {
    transcript_ << direction << ' ' << line << '\n';
}

void BotLink::send_only(const std::string& block) {
    // Answer times count from here until the block is all written, so that a
    // bot answering before it has read everything is not timed from an old turn.
    sent_at_ = now_us();
    if (child_.stdin_fd() < 0) {
        return;
    }
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\n', start);
        if (end == std::string::npos) {
            end = block.size();
        }
        note('>', std::string_view(block).substr(start, end - start));
        start = end + 1;
    }
    pending_.erase(0, pending_offset_);
    pending_offset_ = 0;
    pending_ += block;
    if (pending_.size() > kPendingInputLimit) {
        fail(BotStatus::timeout, "stopped reading its input at turn " + std::to_string(turn_));
        return;
    }
    on_writable();
}

void BotLink::begin_turn(int turn, const std::string& block, Micros deadline) {
    if (!in_game()) {
        return;
    }
    // What the bot wrote to standard error before this block belongs to the
    // turn before.
    if (child_.stderr_fd() >= 0) {
        on_stderr_readable();
    }
    turn_ = turn;
    answer_.clear();
    answer_time_.reset();
    turn_bytes_ = 0;
    waiting_ = true;
    deadline_ = deadline;
    turn_started_ = now_us();
    send_only(block);
    if (!carry_.empty()) {
        std::string early;
        early.swap(carry_);
        take_output(early.data(), early.size());
    }
}

void BotLink::on_writable() {
    while (pending_offset_ < pending_.size()) {
        const ssize_t written = ::write(child_.stdin_fd(), pending_.data() + pending_offset_,
                                        pending_.size() - pending_offset_);
        if (written > 0) {
            pending_offset_ += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            return;
        }
        // The bot closed its input: nothing more can reach it. Whether it
        // still answers is for the output side to tell.
        pending_.clear();
        pending_offset_ = 0;
        child_.close_stdin();
        break;
    }
    pending_.clear();
    pending_offset_ = 0;
    sent_at_ = now_us();
}

void BotLink::on_readable() {
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t count = ::read(child_.stdout_fd(), buffer, sizeof buffer);
        if (count > 0) {
            take_output(buffer, static_cast<std::size_t>(count));
            if (!waiting_) {
                return;
            }
            continue;
        }
        if (count < 0 && (errno == EINTR)) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            return;
        }
        end_of_output();
        return;
    }
}

void BotLink::take_output(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (!waiting_) {
            carry_.append(data + i, size - i);
            return;
        }
        ++turn_bytes_;
        if (turn_bytes_ > kTurnOutputLimit) {
            fail(BotStatus::flooded, "wrote more than 1 MiB at turn " + std::to_string(turn_));
            return;
        }
        const char c = data[i];
        if (c != '\n') {
            if (line_.size() < kLineLimit) {
                line_ += c;
            } else {
                line_cut_ = true;
            }
            continue;
        }
        note('<', line_);
        if (!line_cut_ && std::holds_alternative<GoLine>(parse_answer_line(line_))) {
            answer_time_ = std::max<Micros>(0, now_us() - sent_at_);
            waiting_ = false;
        } else {
            answer_.push_back({line_, line_cut_});
        }
        line_.clear();
        line_cut_ = false;
    }
}

void BotLink::end_of_output() {
    child_.close_stdout();
    const std::optional<ExitInfo> exit = child_.peek_exit(kExitGrace);
    if (!exit) {
        fail(BotStatus::exited, "closed its output at turn " + std::to_string(turn_));
    } else if (!exit->signalled && exit->code == 0) {
        fail(BotStatus::exited, "exited at turn " + std::to_string(turn_));
    } else {
        fail(BotStatus::crashed,
             "ended at turn " + std::to_string(turn_) + ", " + exit->describe());
    }
}

void BotLink::on_exit() {
    if (child_.stdout_fd() >= 0) {
        on_readable();
    }
    if (waiting_) {
        end_of_output();
    }
}

void BotLink::on_stderr_readable() {
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t count = ::read(child_.stderr_fd(), buffer, sizeof buffer);
        if (count > 0) {
            keep_stderr(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count == 0) {
            child_.close_stderr();
            stderr_lines_.end(turn_);
        }
        return;
    }
}

void BotLink::keep_stderr(const char* data, std::size_t size) {
    const std::size_t room = kStderrLimit - stderr_kept_;
    const std::size_t kept = std::min(room, size);
    stderr_file_.write(data, static_cast<std::streamsize>(kept));
    stderr_lines_.add(std::string_view(data, kept), turn_);
    stderr_kept_ += kept;
    if (kept < size && !stderr_cut_) {
        stderr_cut_ = true;
        stderr_lines_.end(turn_);
        stderr_file_ << "\n[arena: standard error cut after 1 MiB]\n";
    }
}

void BotLink::on_deadline(Micros now) {
    if (waiting_ && now >= deadline_) {
        const Micros limit_ms = (deadline_ - turn_started_ + 500) / 1000;
        fail(BotStatus::timeout, "no \"go\" within " + std::to_string(limit_ms) + " ms at turn " +
                                     std::to_string(turn_));
    }
}

void BotLink::fail(BotStatus status, const std::string& reason) {
    waiting_ = false;
    status_ = status;
    reason_ = reason;
    answer_.clear();
    answer_time_.reset();
    pending_.clear();
    pending_offset_ = 0;
    carry_.clear();
    if (child_.stderr_fd() >= 0) {
        on_stderr_readable();
    }
    stderr_lines_.end(turn_);
    child_.kill_group();
    transcript_ << "# arena: " << status_name(status) << ": " << reason << '\n';
}

void BotLink::finish_logs() {
    if (child_.stderr_fd() >= 0) {
        on_stderr_readable();
    }
    stderr_lines_.end(turn_);
    for (auto [file, name] :
         {std::pair{&transcript_, "transcript.txt"}, std::pair{&stderr_file_, "stderr.txt"}}) {
        if (!file->is_open()) {
            continue;
        }
        file->close();
        std::error_code ignored;
        std::filesystem::rename(folder_ / (std::string(name) + ".tmp"), folder_ / name, ignored);
    }
}

void exchange(const std::vector<BotLink*>& links) {
    std::vector<pollfd> fds;
    // The link and its stream: 0 input, 1 output, 2 error, 3 exit.
    std::vector<std::pair<BotLink*, int>> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        Micros earliest = kNoDeadline;
        bool anyone_waiting = false;
        for (BotLink* link : links) {
            if (!link->in_game()) {
                continue;
            }
            if (link->waiting()) {
                anyone_waiting = true;
                earliest = std::min(earliest, link->deadline());
            }
            // Standard error and input are served for every bot in the game, so
            // that one that has answered does not block on a full pipe.
            const int streams[4] = {link->stdin_fd(), link->stdout_fd(), link->stderr_fd(),
                                    link->exit_fd()};
            for (int stream = 0; stream < 4; ++stream) {
                if (streams[stream] >= 0) {
                    fds.push_back(
                        {streams[stream], static_cast<short>(stream == 0 ? POLLOUT : POLLIN), 0});
                    owners.emplace_back(link, stream);
                }
            }
        }
        if (!anyone_waiting) {
            return;
        }
        int timeout_ms = -1;
        if (earliest != kNoDeadline) {
            const Micros left = std::max<Micros>(0, earliest - now_us());
            // Rounding up never wakes before a deadline.
            timeout_ms = static_cast<int>(std::min<Micros>((left + 999) / 1000, 60'000));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        for (std::size_t i = 0; i < fds.size() && ready > 0; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            auto [link, stream] = owners[i];
            // A link may have failed through an earlier stream of this round.
            if (!link->in_game()) {
                continue;
            }
            if (stream == 0 && link->stdin_fd() == fds[i].fd) {
                link->on_writable();
            } else if (stream == 1 && link->stdout_fd() == fds[i].fd) {
                link->on_readable();
            } else if (stream == 2 && link->stderr_fd() == fds[i].fd) {
                link->on_stderr_readable();
            } else if (stream == 3 && link->exit_fd() == fds[i].fd) {
                link->on_exit();
            }
        }
        const Micros now = now_us();
        for (BotLink* link : links) {
            link->on_deadline(now);
        }
    }
}

} // namespace arena

namespace arena {

void BotLink::drain_after_end() {
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t count = ::read(child_.stdout_fd(), buffer, sizeof buffer);
        if (count > 0) {
            std::size_t start = 0;
            const std::string_view text(buffer, static_cast<std::size_t>(count));
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string_view::npos) {
                    end = text.size();
                }
                note('<', text.substr(start, std::min<std::size_t>(end - start, kLineLimit)));
                start = end + 1;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count == 0) {
            child_.close_stdout();
        }
        return;
    }
}

void finish_bots(const std::vector<BotLink*>& links, Micros grace) {
    const Micros until = now_us() + grace;
    std::vector<pollfd> fds;
    std::vector<std::pair<BotLink*, int>> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        for (BotLink* link : links) {
            ChildProcess& child = link->process();
            if (child.finished() || child.peek_exit(0)) {
                continue;
            }
            if (!link->has_output_pending() && child.stdin_fd() >= 0) {
                child.close_stdin();
            }
            const int streams[3] = {link->stdin_fd(), child.stdout_fd(), child.stderr_fd()};
            for (int stream = 0; stream < 3; ++stream) {
                if (streams[stream] >= 0) {
                    fds.push_back(
                        {streams[stream], static_cast<short>(stream == 0 ? POLLOUT : POLLIN), 0});
                    owners.emplace_back(link, stream);
                }
            }
        }
        const Micros left = until - now_us();
        if (fds.empty() || left <= 0) {
            break;
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>((left + 999) / 1000));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = 0; i < fds.size() && ready > 0; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            auto [link, stream] = owners[i];
            if (stream == 0 && link->stdin_fd() == fds[i].fd) {
                link->on_writable();
            } else if (stream == 1 && link->process().stdout_fd() == fds[i].fd) {
                link->drain_after_end();
            } else if (stream == 2 && link->stderr_fd() == fds[i].fd) {
                link->on_stderr_readable();
            }
        }
    }
    // Output and error are closed once the bot has exited; what is left is
    // given the rest of the grace to exit before its group is ended.
    std::vector<ChildProcess*> children;
    for (BotLink* link : links) {
        children.push_back(&link->process());
    }
    stop_all(children, std::max<Micros>(0, until - now_us()));
}

} // namespace arena
