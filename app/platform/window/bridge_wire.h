// The messages of the private bridge channel between the window host and its extension in
// WebKit's page process (bridge_extension.cpp), and their limits. Shared by both sides.
//
// The channel is one end of a socket pair per page, which the host hands to the extension as
// the reply to the extension's user message CHANNEL_MESSAGE; no other process can reach it.
// It is a SOCK_SEQPACKET socket, so each message is one packet, whole or not at all.
//
// From the page:   'C' id:u64 uri_bytes:u32 uri request   a call; uri is the address of the
//                                                          page's document as its process
//                                                          knows it; request is the bridge
//                                                          script's JSON text
//                  'R' token:u64                           a reply file is no longer mapped
// To the page:     'T' id:u64 envelope                     the answer's envelope as JSON text
//                  'F' id:u64 token:u64 size:u64 form:u8   the answer in the shared memory
//                                                          file that comes with the message:
//                                                          FORM_ENVELOPE, or FORM_STRING (the
//                                                          text of a string result itself)
// Numbers are in the machine's own byte order: both ends run on the same machine.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vornel::platform::detail {

// The user message with which the extension asks for its page's channel.
inline constexpr const char* CHANNEL_MESSAGE = "vornel-bridge-channel";

// The largest message either way. A longer call goes by script messages, a longer answer in a
// shared memory file.
inline constexpr std::size_t CHANNEL_MESSAGE_BYTES = 60u * 1024u;
// Calls of one page not yet answered. The extension sends no more (further calls go by
// script messages); the host reads no more from a page that has this many open.
inline constexpr std::size_t CHANNEL_PENDING_CALLS = 256;
// The longest document address that a call may name.
inline constexpr std::size_t CHANNEL_URI_BYTES = 8u * 1024u;

inline constexpr char CHANNEL_CALL = 'C';
inline constexpr char CHANNEL_RELEASED = 'R';
inline constexpr char CHANNEL_TEXT = 'T';
inline constexpr char CHANNEL_FILE = 'F';
inline constexpr unsigned char FORM_ENVELOPE = 'E';
inline constexpr unsigned char FORM_STRING = 'S';

inline constexpr std::size_t CALL_HEADER_BYTES = 1 + 8 + 4;
inline constexpr std::size_t RELEASED_BYTES = 1 + 8;
inline constexpr std::size_t TEXT_HEADER_BYTES = 1 + 8;
inline constexpr std::size_t FILE_BYTES = 1 + 8 + 8 + 8 + 1;

template <class T>
void put_number(char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

template <class T>
T number_at(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A call message as read: views into the message's bytes.
struct ChannelCall {
    std::uint64_t id = 0;
    std::string_view uri;
    std::string_view request;
};

// Reads a call message; false when it is not one (too short, or an address that does not fit
// or is longer than CHANNEL_URI_BYTES).
inline bool read_call(std::string_view message, ChannelCall& call) {
    if (message.size() < CALL_HEADER_BYTES || message[0] != CHANNEL_CALL) return false;
    call.id = number_at<std::uint64_t>(message.data() + 1);
    const auto uri_bytes = number_at<std::uint32_t>(message.data() + 9);
    if (uri_bytes > CHANNEL_URI_BYTES || uri_bytes > message.size() - CALL_HEADER_BYTES)
        return false;
    call.uri = message.substr(CALL_HEADER_BYTES, uri_bytes);
    call.request = message.substr(CALL_HEADER_BYTES + uri_bytes);
    return true;
}

// Sends one packet on fd, with the descriptor passed beside it when passed is not -1; the
// result is sendmsg's.
inline ssize_t send_packet(int fd, const char* data, std::size_t size, int passed = -1) {
    iovec part{const_cast<char*>(data), size};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (passed >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
    }
    return ::sendmsg(fd, &header, MSG_NOSIGNAL);
}

// Room for one message of the channel and for descriptors sent beside it.
class PacketReader {
  public:
    PacketReader() : buffer_(CHANNEL_MESSAGE_BYTES) {}
    PacketReader(const PacketReader&) = delete;
    PacketReader& operator=(const PacketReader&) = delete;

    // Reads one packet from fd with recvmsg's flags and gives its result; header() then
    // holds the packet's flags and passed() the descriptors that came with it.
    ssize_t receive(int fd, int flags) {
        part_ = iovec{buffer_.data(), buffer_.size()};
        header_ = msghdr{};
        header_.msg_iov = &part_;
        header_.msg_iovlen = 1;
        header_.msg_control = control_;
        header_.msg_controllen = sizeof control_;
        return ::recvmsg(fd, &header_, flags);
    }
    const msghdr& header() const { return header_; }
    const char* data() const { return buffer_.data(); }
    // The descriptors passed with the last packet, which the reader now owns.
    std::vector<int> passed() {
        std::vector<int> fds;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header_); c != nullptr; c = CMSG_NXTHDR(&header_, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
        return fds;
    }

  private:
    std::vector<char> buffer_;
    alignas(cmsghdr) char control_[CMSG_SPACE(4 * sizeof(int))];
    iovec part_{};
    msghdr header_{};
};

}  // namespace vornel::platform::detail
