#pragma once

// Passing open descriptors between processes over a Unix socket, both
// halves: a message carries a fixed number of them, known to both sides
// when compiled, so that the sender's buffer and the receiver's check agree.

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <sys/socket.h>

#include "util/unique_fd.hpp"

namespace arena {

// What one message carries: Count descriptors and one byte of data, which a
// stream socket needs to carry them at all.
template <std::size_t Count> struct DescriptorMessage {
    static_assert(Count > 0 && Count <= 253, "a message carries 1 to 253 descriptors");
    static constexpr std::size_t kBytes = sizeof(int) * Count;

    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(kBytes)] = {};
    msghdr header{};

    DescriptorMessage() {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// Sends the descriptors in one message; the receiver gets copies of them.
// False, with errno set, when they could not be sent.
template <std::size_t Count> bool send_descriptors(int socket, const std::array<int, Count>& fds) {
    DescriptorMessage<Count> message;
    cmsghdr* control = CMSG_FIRSTHDR(&message.header);
    control->cmsg_level = SOL_SOCKET;
    control->cmsg_type = SCM_RIGHTS;
    control->cmsg_len = CMSG_LEN(DescriptorMessage<Count>::kBytes);
    std::memcpy(CMSG_DATA(control), fds.data(), DescriptorMessage<Count>::kBytes);
    return ::sendmsg(socket, &message.header, MSG_NOSIGNAL) == 1;
}

// Receives exactly Count descriptors, close-on-exec, in the order they were
// sent; nothing when the message is missing or carries another number (what
// did arrive is closed).
template <std::size_t Count>
std::optional<std::array<UniqueFd, Count>> receive_descriptors(int socket) {
    DescriptorMessage<Count> message;
    if (::recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC) != 1) {
        return std::nullopt;
    }
    const cmsghdr* control = CMSG_FIRSTHDR(&message.header);
    if (control == nullptr || control->cmsg_level != SOL_SOCKET ||
        control->cmsg_type != SCM_RIGHTS) {
        return std::nullopt;
    }
    // The descriptors that arrived are ours to close, however many they are.
    const std::size_t arrived = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::array<UniqueFd, Count> fds;
    for (std::size_t i = 0; i < arrived && i < Count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(control) + i * sizeof(int), sizeof(int));
        fds[i] = UniqueFd(fd);
    }
    if (arrived != Count || (message.header.msg_flags & MSG_CTRUNC) != 0) {
        return std::nullopt;
    }
    return fds;
}

} // namespace arena
