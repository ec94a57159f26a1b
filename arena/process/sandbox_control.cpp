// The arena's end of the socket to a sandbox's inside step: one byte per
// command out, one fixed-size report per packet in.
#include "process/sandbox_control.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

#include "process/descriptor_passing.hpp"

namespace arena {

void SandboxControl::resume() {
    if (!socket_.valid()) {
        return;
    }
    // The step's reports are read as they come (the exchange polls the
    // socket); what came meanwhile counts from the next run or hold.
    held_alone_ = false;
    // The bot's first process is let run directly only once the step has
    // carried out every hold it was told of: a hold it came to later would
    // stop the bot in its turn, and the run after it would let the bot go
    // where the arena has stopped it since. Until then the step lets go of
    // what it held, and the arena of what it stopped itself.
    const bool caught_up = holds_unreported_ == 0;
    const bool resumed = bot_ && bot_->resume(caught_up && step_stopped_first_);
    direct_ = resumed && caught_up;
    step_stopped_first_ = false;
    if (direct_ && lone_ && !step_holds_) {
        return;
    }
    tell(direct_ ? InsideCommand::run_others : InsideCommand::run);
    step_holds_ = false;
}

void SandboxControl::hold() {
    if (!socket_.valid()) {
        return;
    }
    const bool held = direct_ && bot_->hold();
    if (held && lone_) {
        held_alone_ = true;
        // What the step would have reported of a bot alone.
        InsideReport report;
        report.kind = InsideReport::Kind::held;
        report.cpu_us = bot_->processor_us();
        reports_.push_back(report);
        return;
    }
    tell_to_hold(held ? InsideCommand::hold_others : InsideCommand::hold);
}

void SandboxControl::tell_to_hold(InsideCommand command) {
    tell(command);
    ++holds_unreported_;
    step_holds_ = true;
    step_stopped_first_ = command == InsideCommand::hold;
}

void SandboxControl::tell(InsideCommand command) const {
    const char byte = static_cast<char>(command);
    [[maybe_unused]] const ssize_t sent = ::send(socket_.get(), &byte, 1, MSG_NOSIGNAL);
}

void SandboxControl::read_reports() {
    for (;;) {
        InsideReport report;
        ReceivedPacket packet = receive_packet(socket_.get(), &report, sizeof report, MSG_DONTWAIT);
        const ssize_t count = packet.count;
        UniqueFd attached = packet.fds.size() == 1 ? std::move(packet.fds[0]) : UniqueFd();
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count == 0 || (count < 0 && errno != EAGAIN)) {
            // The step is gone: nothing more will come.
            socket_.reset();
            return;
        }
        if (count != static_cast<ssize_t>(sizeof report)) {
            // Nothing waits, or a packet of another size came, which only
            // another program could have sent.
            return;
        }
        if (report.kind == InsideReport::Kind::ended) {
            ended_ = report.wait_status;
        } else if (report.kind == InsideReport::Kind::disk) {
            kept_folder_ = std::move(attached);
        } else if (report.kind == InsideReport::Kind::started) {
            // Without its clock the step measures it.
            bot_ = BotProcess::of(std::move(attached), input_);
            lone_ = bot_.has_value();
        } else if (report.kind == InsideReport::Kind::crowded) {
            lone_ = false;
            // Its new processes are held from now on, not from its next "go".
            if (held_alone_) {
                held_alone_ = false;
                tell_to_hold(InsideCommand::hold_others);
            }
        } else if (report.kind == InsideReport::Kind::resumed) {
            resumed_at_ = std::max(resumed_at_, MonoTime(Micros(report.at_us)));
        } else {
            // Every hold the step was told of ends in one of these.
            if ((report.kind == InsideReport::Kind::held ||
                 report.kind == InsideReport::Kind::over_memory) &&
                holds_unreported_ > 0) {
                --holds_unreported_;
            }
            reports_.push_back(report);
        }
    }
}

std::vector<InsideReport> SandboxControl::take_reports() {
    std::vector<InsideReport> taken;
    taken.swap(reports_);
    return taken;
}

} // namespace arena
