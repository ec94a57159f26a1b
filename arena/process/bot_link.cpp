// The arena's side of one bot: what it is sent, how its answer is read within
// its deadline, its standard error and transcript, and how it leaves.
//
// A link's life is one phase; change_phase makes every change and refuses one
// the diagram does not show:
//
//   idle --begin_turn--> waiting --output ended--> leaving
//    ^ |                  |   |                       |
//    +-|------ "go" ------+   | no "go" in time,      | its exit seen, or
//      |                      | a flood, input        | its grace over
//      | send_end             v left unread           |
//      +-----> ending -----> settled <----------------+
//            input left        ^
//            unread            | input left unread (sent from idle)
//
// Its process's exit is a fact apart: once known, the child process keeps it
// and its exit descriptor is no longer watched. A bot that the rules take out
// of the game (eliminated) stays idle until it is sent the end.
#include "process/bot_link.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

#include "protocol/orders.hpp"
#include "util/errno_text.hpp"
#include "util/error.hpp"

namespace arena {

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Input a bot has not read yet; past this it is taken to have stopped reading.
constexpr std::size_t kPendingInputLimit = std::size_t{64} << 20;

// How long a bot whose output has ended has to be seen exiting, so that its
// exit status can tell a crash from a clean exit. Others are served meanwhile,
// so it costs them nothing; it is long because on a loaded machine the last
// steps of a process's end (its guardian's turn to run, a sanitizer's leak
// check) can take a good part of a second, and a crash must not pass for an
// exit then.
constexpr Micros kExitGrace = std::chrono::seconds(2);

// What a bot's stream is read for at most in one round of the exchange: a
// bot that floods one stream holds up the others' streams, and their times,
// by no more than one such piece.
constexpr std::size_t kRoundShare = std::size_t{16} << 10;
// What is read of a stream outside the exchange, when a turn begins or a bot
// leaves: what its pipe can hold, a few times over.
constexpr std::size_t kCatchUp = std::size_t{1} << 20;

// What reading a non-blocking descriptor came to: all of it read, its end,
// take asking to stop, or more left past the budget.
enum class ReadEnd { drained, closed, stopped, more };

ReadEnd end_of_read(ssize_t count) {
    if (count < 0 && errno == EAGAIN) {
        return ReadEnd::drained;
    }
    return ReadEnd::closed;
}

// Reads what the descriptor holds, at most budget bytes, handing each piece
// to take, until it would block, reaches its end, or take returns false.
template <class Take> ReadEnd read_available(int fd, std::size_t budget, Take take) {
    char buffer[kReadChunk];
    for (std::size_t read = 0;;) {
        if (read >= budget) {
            return ReadEnd::more;
        }
        const ssize_t count = ::read(fd, buffer, std::min(sizeof buffer, budget - read));
        if (count > 0) {
            read += static_cast<std::size_t>(count);
            if (!take(std::string_view(buffer, static_cast<std::size_t>(count)))) {
                return ReadEnd::stopped;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return end_of_read(count);
    }
}

// Throws away what the descriptor holds, at most budget bytes, without
// copying it where the system can (a pipe spliced into /dev/null).
ReadEnd discard_available(int fd, std::size_t budget) {
    static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::size_t dropped = 0;
    while (null >= 0 && dropped < budget) {
        const ssize_t count =
            ::splice(fd, nullptr, null, nullptr, budget - dropped, SPLICE_F_NONBLOCK);
        if (count > 0) {
            dropped += static_cast<std::size_t>(count);
        } else if (count == 0) {
            return ReadEnd::closed;
        } else if (errno == EAGAIN) {
            return ReadEnd::drained;
        } else if (errno != EINTR) {
            // Where splice cannot, the bytes are read.
            break;
        }
    }
    if (dropped >= budget) {
        return ReadEnd::more;
    }
    return read_available(fd, budget - dropped, [](std::string_view) { return true; });
}

// Serves every stream the links watch, and their deadlines, until done()
// holds or the time is over.
template <class Done> void drive(const std::vector<BotLink*>& links, MonoTime until, Done done) {
    std::vector<pollfd> fds;
    std::vector<std::pair<BotLink*, Stream>> owners;
    while (!done()) {
        fds.clear();
        owners.clear();
        MonoTime earliest = until;
        for (BotLink* link : links) {
            earliest = std::min(earliest, link->next_deadline());
            for (const Stream stream : kStreams) {
                if (const int fd = link->fd(stream); fd >= 0) {
                    fds.push_back(
                        {fd, static_cast<short>(stream == Stream::input ? POLLOUT : POLLIN), 0});
                    owners.emplace_back(link, stream);
                }
            }
        }
        const MonoTime now = now_us();
        if (now >= until || (fds.empty() && earliest == kNoDeadline)) {
            return;
        }
        int timeout_ms = -1;
        if (earliest != kNoDeadline) {
            // Rounding up never wakes before a deadline.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::max(Micros::zero(), earliest - now));
            timeout_ms = static_cast<int>(std::min<std::int64_t>(wait.count(), 60'000));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0 && errno != EINTR) {
            throw Error::system(std::string("cannot wait for the bots: ") + errno_text(errno));
        }
        for (std::size_t i = 0; i < fds.size() && ready > 0; ++i) {
            auto [link, stream] = owners[i];
            // An earlier event of this round may have closed the stream.
            if (fds[i].revents != 0 && link->fd(stream) == fds[i].fd) {
                link->on_ready(stream);
            }
        }
        const MonoTime later = now_us();
        for (BotLink* link : links) {
            link->on_time(later);
        }
    }
}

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

BotLink::BotLink(const std::vector<std::string>& command, const std::filesystem::path& folder,
                 const LinkOptions& options)
    : folder_(folder), transcript_(folder / "transcript.txt", options.log_limit, "# arena: "),
      stderr_file_(folder / "stderr.txt"), memory_limit_mib_(options.memory_limit_mib),
      cgroup_(made_cgroup(options)),
      child_(ChildProcess::spawn(spawn_options(command, folder, options))) {}

std::optional<BotCgroup> BotLink::made_cgroup(const LinkOptions& options) {
    if (!options.cgroup) {
        return std::nullopt;
    }
    const LinkOptions::Cgroup& cgroup = *options.cgroup;
    return std::optional<BotCgroup>(std::in_place, cgroup.folder, cgroup.name, cgroup.memory_bytes,
                                    cgroup.processes);
}

SpawnOptions BotLink::spawn_options(const std::vector<std::string>& command,
                                    const std::filesystem::path& folder,
                                    const LinkOptions& options) const {
    SpawnOptions spawn;
    if (cgroup_) {
        spawn.cgroup_procs = cgroup_->procs_file();
    }
    spawn.argv = command;
    spawn.workdir = options.workdir.empty() ? folder : options.workdir;
    spawn.through_sandbox = options.confined;
    spawn.cores = options.cores;
    spawn.extra_descriptors = options.extra_descriptors;
    return spawn;
}

bool BotLink::may_change(Phase from, Phase to) {
    switch (from) {
    case Phase::idle:
        return to == Phase::waiting || to == Phase::ending || to == Phase::settled;
    case Phase::waiting:
        return to == Phase::idle || to == Phase::leaving || to == Phase::settled;
    case Phase::leaving:
    case Phase::ending:
        return to == Phase::settled;
    case Phase::settled:
        return false;
    }
    return false;
}

void BotLink::change_phase(Phase next) {
    if (!may_change(phase_, next)) {
        throw std::logic_error("a bot link cannot change from phase " +
                               std::to_string(static_cast<int>(phase_)) + " to " +
                               std::to_string(static_cast<int>(next)));
    }
    phase_ = next;
}

int BotLink::fd(Stream stream) const {
    switch (stream) {
    case Stream::input:
        return pending_offset_ < pending_.size() ? child_.stdin_fd() : -1;
    case Stream::output:
        return reads_output() ? child_.stdout_fd() : -1;
    case Stream::errors:
        return child_.stderr_fd();
    case Stream::exit:
        return reads_output() || phase_ == Phase::leaving ? child_.exit_fd() : -1;
    case Stream::control:
        return phase_ != Phase::settled ? child_.control().fd() : -1;
    }
    return -1;
}

void BotLink::on_ready(Stream stream) {
    switch (stream) {
    case Stream::input:
        write_input();
        break;
    case Stream::output:
        read_output(kRoundShare);
        break;
    case Stream::errors:
        read_errors(kRoundShare);
        break;
    case Stream::exit:
        on_exit();
        break;
    case Stream::control:
        on_reports();
        break;
    }
}

MonoTime BotLink::next_deadline() const {
    switch (phase_) {
    case Phase::waiting:
        return deadline_;
    case Phase::leaving:
        return exit_deadline_;
    default:
        return kNoDeadline;
    }
}

void BotLink::on_time(MonoTime now) {
    if (phase_ == Phase::waiting && now >= deadline_) {
        const auto limit_ms = limit_ / std::chrono::milliseconds(1);
        std::string reason =
            "no \"go\" within " + std::to_string(limit_ms) + " ms at turn " + std::to_string(turn_);
        if (turn_ == 0 && turn_bytes_ == 0) {
            // A bot that wrote its "go" into a buffer it never flushed is seen
            // exactly so: the question points its author there.
            reason += " and nothing on its output: did the bot flush its output after `go`?";
        }
        fail(BotStatus::timeout, reason);
    }
    if (phase_ == Phase::leaving && now >= exit_deadline_) {
        settle_from_exit();
    }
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
        transcript_.line("> ", std::string_view(block).substr(start, end - start));
        start = end + 1;
    }
    pending_.erase(0, pending_offset_);
    pending_offset_ = 0;
    pending_ += block;
    if (pending_.size() > kPendingInputLimit) {
        fail(BotStatus::timeout, "stopped reading its input at turn " + std::to_string(turn_));
        return;
    }
    write_input();
}

void BotLink::send_end(const std::string& block) {
    change_phase(Phase::ending);
    send_and_resume(block);
}

void BotLink::send_and_resume(const std::string& block) {
    // The input goes first, so that a held bot wakes once, to find it.
    send_only(block);
    child_.control().resume();
    if (pending_.empty()) {
        sent_at_ = now_us();
    }
}

void BotLink::begin_turn(int turn, const std::string& block, std::optional<Micros> limit,
                         std::size_t answer_lines) {
    if (!in_game()) {
        return;
    }
    const MonoTime started = now_us();
    // What the bot wrote to standard error before this block belongs to the
    // turn before.
    read_errors(kCatchUp);
    turn_ = turn;
    answer_.clear();
    answer_time_.reset();
    answer_lines_ = answer_lines;
    lines_not_kept_ = 0;
    turn_bytes_ = 0;
    change_phase(Phase::waiting);
    // The limit is kept as given, so that a timeout names the limit itself
    // and not whatever of it was left once the turn got here.
    limit_ = limit.value_or(Micros::zero());
    deadline_ = limit ? started + *limit : kNoDeadline;
    // Its processes run from its input on, until its "go".
    send_and_resume(block);
    if (!carry_.empty() && phase_ == Phase::waiting) {
        std::string early;
        early.swap(carry_);
        take_output(early);
    }
}

void BotLink::write_input() {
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
        child_.close_stdin();
        break;
    }
    pending_.clear();
    pending_offset_ = 0;
    sent_at_ = now_us();
    if (phase_ == Phase::ending) {
        child_.close_stdin();
    }
}

void BotLink::read_output(std::size_t budget) {
    const ReadEnd end = read_available(child_.stdout_fd(), budget, [this](std::string_view bytes) {
        take_output(bytes);
        return reads_output();
    });
    if (end == ReadEnd::closed) {
        output_ended();
    }
}

void BotLink::take_output(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!reads_output()) {
            carry_.append(bytes);
            return;
        }
        const std::size_t newline = bytes.find('\n');
        const std::string_view text = bytes.substr(0, newline);
        const std::size_t taken = newline == std::string_view::npos ? text.size() : newline + 1;
        if (phase_ == Phase::waiting && turn_bytes_ + taken > kTurnOutputLimit) {
            fail(BotStatus::flooded, "wrote more than 1 MiB at turn " + std::to_string(turn_));
            return;
        }
        if (phase_ == Phase::waiting) {
            turn_bytes_ += taken;
        }
        if (newline != std::string_view::npos && line_.empty() && !line_cut_ &&
            text.size() <= kLineLimit) {
            // A whole line in the piece read is taken where it lies.
            bytes.remove_prefix(taken);
            take_line(text, false);
            continue;
        }
        const std::size_t room = kLineLimit - std::min(kLineLimit, line_.size());
        line_.append(text.substr(0, room));
        line_cut_ = line_cut_ || text.size() > room;
        bytes.remove_prefix(taken);
        if (newline != std::string_view::npos) {
            take_line();
        }
    }
}

void BotLink::take_line() {
    take_line(line_, line_cut_);
    line_.clear();
    line_cut_ = false;
}

void BotLink::take_line(std::string_view line, bool cut) {
    transcript_.line("< ", line);
    if (phase_ == Phase::ending) {
        // After the end only the transcript keeps what the bot writes.
    } else if (!cut && is_go_line(line)) {
        // A confined bot's time counts from when it could run: its processes
        // were held until its inside step let them go, which a loaded
        // machine may delay past the end of sending.
        child_.control().read_reports();
        const MonoTime start = std::max(sent_at_, child_.control().resumed_at());
        answer_time_ = std::max(Micros::zero(), now_us() - start);
        change_phase(Phase::idle);
        if (child_.control().valid()) {
            child_.control().hold();
            held_turns_.push_back(turn_);
            // The arena may have measured the hold itself.
            use_reports();
        }
    } else if (answer_.size() < answer_lines_) {
        answer_.push_back({std::string(line), cut});
    } else {
        // Past what the turn can use, a line is counted, never parsed.
        ++lines_not_kept_;
    }
}

void BotLink::output_ended() {
    child_.close_stdout();
    if (phase_ == Phase::ending && !line_.empty()) {
        take_line();
    }
    if (phase_ != Phase::waiting) {
        return;
    }
    // The exit, or the lack of one within the grace, tells how it left;
    // until then the others are served.
    change_phase(Phase::leaving);
    status_ = BotStatus::exited;
    reason_ = "closed its output at turn " + std::to_string(turn_);
    left_turn_ = turn_;
    answer_.clear();
    answer_time_.reset();
    exit_deadline_ = now_us() + kExitGrace;
    if (child_.peek_exit()) {
        settle_from_exit();
    }
}

void BotLink::on_exit() {
    // Known from now on, so that its descriptor is no longer watched.
    child_.peek_exit();
    // What it wrote before it ended is read first.
    if (child_.stdout_fd() >= 0 && reads_output()) {
        read_output(kCatchUp);
    }
    if (phase_ == Phase::waiting) {
        // It ended while a process it started still holds its output.
        output_ended();
    }
    if (phase_ == Phase::leaving) {
        settle_from_exit();
    }
}

void BotLink::on_reports() {
    child_.control().read_reports();
    use_reports();
}

void BotLink::use_reports() {
    for (const InsideReport& report : child_.control().take_reports()) {
        if (report.kind == InsideReport::Kind::over_memory) {
            if (phase_ == Phase::idle || phase_ == Phase::waiting) {
                fail(BotStatus::memory, "held " + std::to_string(report.memory_bytes >> 20) +
                                            " MiB, more than its limit of " +
                                            std::to_string(memory_limit_mib_) + " MiB, at turn " +
                                            std::to_string(turn_));
            }
            continue;
        }
        if (held_turns_.empty()) {
            continue;
        }
        const auto turn = static_cast<std::size_t>(held_turns_.front());
        held_turns_.pop_front();
        if (cpu_times_.size() <= turn) {
            cpu_times_.resize(turn + 1);
        }
        const std::uint64_t used =
            report.cpu_us > cpu_reported_us_ ? report.cpu_us - cpu_reported_us_ : 0;
        cpu_times_[turn] = Micros(static_cast<std::int64_t>(used));
        cpu_reported_us_ = std::max(cpu_reported_us_, report.cpu_us);
    }
    // The bot's end, as its inside step reported it, is its exit.
    if (child_.control().ended_status() && !child_.exit_known()) {
        on_exit();
    }
}

void BotLink::settle_from_exit() {
    const std::optional<ExitInfo> exit = child_.peek_exit();
    const std::string turn = std::to_string(left_turn_);
    if (cgroup_ && cgroup_->killed_for_memory()) {
        settle(BotStatus::memory, "held more than its limit of " +
                                      std::to_string(memory_limit_mib_) + " MiB, at turn " + turn +
                                      " (its cgroup's kill)");
    } else if (!exit) {
        settle(BotStatus::exited, "closed its output at turn " + turn);
    } else if (!exit->signalled && exit->code == 0) {
        settle(BotStatus::exited, "exited at turn " + turn);
    } else {
        settle(BotStatus::crashed, "ended at turn " + turn + ", " + exit->describe());
    }
}

void BotLink::read_errors(std::size_t budget) {
    if (child_.stderr_fd() < 0) {
        return;
    }
    // Past what is kept, standard error is thrown away whole, never split
    // into lines.
    const ReadEnd end =
        stderr_cut_ ? discard_available(child_.stderr_fd(), budget)
                    : read_available(child_.stderr_fd(), budget, [this](std::string_view bytes) {
                          keep_stderr(bytes);
                          return true;
                      });
    if (end == ReadEnd::closed) {
        child_.close_stderr();
        stderr_lines_.end(turn_);
    }
}

void BotLink::keep_stderr(std::string_view bytes) {
    const std::size_t kept = std::min(kStderrLimit - stderr_kept_, bytes.size());
    stderr_file_.write(bytes.substr(0, kept));
    stderr_lines_.add(bytes.substr(0, kept), turn_);
    stderr_kept_ += kept;
    if (kept < bytes.size() && !stderr_cut_) {
        stderr_cut_ = true;
        stderr_lines_.end(turn_);
        stderr_file_.write("\n[arena: standard error cut after 1 MiB]\n");
    }
}

void BotLink::fail(BotStatus status, const std::string& reason) {
    left_turn_ = turn_;
    settle(status, reason);
}

void BotLink::settle(BotStatus status, const std::string& reason) {
    change_phase(Phase::settled);
    status_ = status;
    reason_ = reason;
    answer_.clear();
    answer_time_.reset();
    pending_.clear();
    pending_offset_ = 0;
    carry_.clear();
    read_errors(kCatchUp);
    stderr_lines_.end(turn_);
    transcript_.note("# arena: " + std::string(status_name(status)) + ": " + reason);
    child_.stop();
}

bool BotLink::finished() {
    if (phase_ == Phase::ending) {
        return child_.peek_exit().has_value();
    }
    return phase_ != Phase::leaving;
}

void BotLink::stop() {
    if (phase_ == Phase::leaving) {
        settle_from_exit();
    }
    if (phase_ == Phase::ending) {
        // A bot seen to have ended may have written its last lines after the
        // exchange last read its pipes; they are read before the pipes close.
        if (child_.stdout_fd() >= 0) {
            read_output(kCatchUp);
        }
        read_errors(kCatchUp);
    }
    child_.stop();
}

int BotLink::kept_folder() {
    child_.control().read_reports();
    return child_.control().kept_folder();
}

void BotLink::read_last_reports() {
    on_reports();
}

void BotLink::finish_logs() {
    read_errors(kCatchUp);
    stderr_lines_.end(turn_);
    transcript_.commit();
    stderr_file_.commit();
}

void exchange(const std::vector<BotLink*>& links) {
    drive(links, kNoDeadline, [&] {
        return std::none_of(links.begin(), links.end(),
                            [](const BotLink* link) { return link->waiting(); });
    });
}

void finish_bots(const std::vector<BotLink*>& links, Micros grace) {
    drive(links, now_us() + grace, [&] {
        return std::all_of(links.begin(), links.end(),
                           [](BotLink* link) { return link->finished(); });
    });
    for (BotLink* link : links) {
        link->stop();
    }
}

} // namespace arena
