// The arena's end of the socket to a sandbox's inside step: one byte per
// command out, one fixed-size report per packet in.
#include "process/sandbox_control.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace arena {

void SandboxControl::tell(InsideCommand command) const {
    if (!socket_.valid()) {
        return;
    }
    const char byte = static_cast<char>(command);
    [[maybe_unused]] const ssize_t sent = ::send(socket_.get(), &byte, 1, MSG_NOSIGNAL);
}

void SandboxControl::read_reports() {
    for (;;) {
        InsideReport report;
        const ssize_t count = ::recv(socket_.get(), &report, sizeof report, MSG_DONTWAIT);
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
