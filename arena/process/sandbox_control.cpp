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
    if (!held_once_) {
        // Nothing is held before the first hold.
        return;
    }
    if (!bot_) {
        tell(InsideCommand::run);
        return;
    }
    bot_->resume();
    if (step_holds_) {
        tell(InsideCommand::run_others);
        step_holds_ = false;
    }
}

void SandboxControl::hold() {
    if (!socket_.valid()) {
        return;
    }
    held_once_ = true;
    if (!bot_) {
        tell(InsideCommand::hold);
        return;
    }
    if (bot_->hold(lone_ && quiet_) && lone_) {
        held_alone_ = true;
        // What the step would have reported of a bot alone.
        InsideReport report;
        report.kind = InsideReport::Kind::held;
        report.cpu_us = bot_->processor_us();
        reports_.push_back(report);
        return;
    }
    tell(InsideCommand::hold_others);
    step_holds_ = true;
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
            // Without its clock the step measures it. Once the step has been
            // told to hold the bot, it goes on doing so to the end, so that
            // no command it comes to late can undo what the arena did.
            if (!held_once_) {
                bot_ = BotProcess::of(std::move(attached), input_);
                lone_ = bot_.has_value();
            }
        } else if (report.kind == InsideReport::Kind::catching) {
            quiet_ = false;
            // Left to wait for its input, it is held from now on.
            if (held_alone_) {
                bot_->hold(false);
            }
        } else if (report.kind == InsideReport::Kind::crowded) {
            lone_ = false;
            // Its new processes, and the first one where it was left to wait
            // for its input, are held from now on, not from its next "go".
            if (held_alone_) {
                held_alone_ = false;
                bot_->hold(false);
                tell(InsideCommand::hold_others);
                step_holds_ = true;
            }
        } else if (report.kind == InsideReport::Kind::resumed) {
            resumed_at_ = std::max(resumed_at_, MonoTime(Micros(report.at_us)));
        } else {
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
