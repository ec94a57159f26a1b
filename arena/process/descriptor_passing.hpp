#pragma once

// Passing open descriptors between processes over a Unix socket, both
// halves: a message carries a fixed number of them, known to both sides
// when compiled, so that the sender's buffer and the receiver's check agree.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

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

// The most descriptors a packet of a packet socket carries here.
inline constexpr std::size_t kMostPacketDescriptors = 4;

// Sends size bytes of data and the descriptors (at most
// kMostPacketDescriptors) in one packet of a packet socket; false, with errno
// set, when it could not be sent.
inline bool send_packet(int socket, const void* data, std::size_t size,
                        const std::vector<int>& fds) {
    if (fds.size() > kMostPacketDescriptors) {
        errno = EMSGSIZE;
        return false;
    }
    iovec part{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostPacketDescriptors)] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    if (!fds.empty()) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* attached = CMSG_FIRSTHDR(&header);
        attached->cmsg_level = SOL_SOCKET;
        attached->cmsg_type = SCM_RIGHTS;
        attached->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(attached), fds.data(), sizeof(int) * fds.size());
    }
    return ::sendmsg(socket, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

inline bool send_with_descriptor(int socket, const void* data, std::size_t size, int fd) {
    return send_packet(socket, data, size, {fd});
}

// One packet as it was received: what recvmsg returned, its flags, and the
// descriptors that came with it, close-on-exec.
struct ReceivedPacket {
    ssize_t count = -1;
    int flags = 0;
    std::vector<UniqueFd> fds;
};

// Receives one packet into the size bytes at data, with at most
// kMostPacketDescriptors descriptors (more are cut, MSG_CTRUNC); flags as
// recvmsg takes them.
inline ReceivedPacket receive_packet(int socket, void* data, std::size_t size, int flags) {
    iovec part{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostPacketDescriptors)] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ReceivedPacket packet;
    packet.count = ::recvmsg(socket, &header, flags | MSG_CMSG_CLOEXEC);
    packet.flags = header.msg_flags;
    for (cmsghdr* attached = packet.count > 0 ? CMSG_FIRSTHDR(&header) : nullptr;
         attached != nullptr; attached = CMSG_NXTHDR(&header, attached)) {
        if (attached->cmsg_level != SOL_SOCKET || attached->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const std::size_t arrived = (attached->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < arrived; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(attached) + i * sizeof(int), sizeof(int));
            packet.fds.emplace_back(fd);
        }
    }
    return packet;
}

// A message of a few words and up to Count descriptors, on a packet socket:
// the words travel apart by NUL bytes, as a command line's do.
inline constexpr std::size_t kMostWordBytes = std::size_t{1} << 16;

struct WordsMessage {
    std::vector<std::string> words;
    std::vector<UniqueFd> fds;
};

// Sends the words and the descriptors in one packet. False, with errno set,
// when it could not be sent (or the words are longer than kMostWordBytes).
template <std::size_t Count>
bool send_words(int socket, const std::vector<std::string>& words, const std::vector<int>& fds) {
    static_assert(Count <= kMostPacketDescriptors);
    std::string data;
    for (const std::string& word : words) {
        data.append(word).push_back('\0');
    }
    if (data.size() > kMostWordBytes || fds.size() > Count || data.empty()) {
        errno = EMSGSIZE;
        return false;
    }
    return send_packet(socket, data.data(), data.size(), fds);
}

// Receives one packet of words and at most Count descriptors, close-on-exec;
// nothing at the socket's end, on an error, or for a packet cut short (what
// arrived of it is closed).
template <std::size_t Count> std::optional<WordsMessage> receive_words(int socket) {
    static_assert(Count <= kMostPacketDescriptors);
    std::string data(kMostWordBytes, '\0');
    ReceivedPacket packet;
    while ((packet = receive_packet(socket, data.data(), data.size(), 0)).count < 0 &&
           errno == EINTR) {
    }
    const ssize_t count = packet.count;
    if (count <= 0 || (packet.flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || packet.fds.size() > Count ||
        data[static_cast<std::size_t>(count) - 1] != '\0') {
        return std::nullopt;
    }
    WordsMessage message;
    message.fds = std::move(packet.fds);
    for (std::size_t at = 0; at < static_cast<std::size_t>(count);) {
        const std::size_t end = data.find('\0', at);
        message.words.emplace_back(std::string_view(data).substr(at, end - at));
        at = end + 1;
    }
    return message;
}

} // namespace arena
