// Frames of the update protocol between KytFWU and the chip's boot loader.
// One transfer carries one request; the reply to it comes at the start of
// the next transfer. Layouts in fwu/README.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kyt::fwu::proto {

inline constexpr uint8_t kRequestMagic = 0xB7;
inline constexpr uint8_t kReplyMagic = 0x7B;
inline constexpr std::size_t kRequestHead = 12;
inline constexpr std::size_t kCheckSize = 4;
inline constexpr std::size_t kRequestOverhead = kRequestHead + kCheckSize;
inline constexpr std::size_t kReplySize = 20;
inline constexpr uint8_t kProtocolVersion = 1;

enum class Op : uint8_t { poll = 0, info = 1, erase = 2, write = 3, verify = 4, switchSlot = 5 };

enum class Status : uint8_t {
    ok = 0,
    running = 1,  // taken; poll for its outcome
    busy = 2,     // not taken while another request runs: send it again
    badCheck = 3, // arrived damaged: send it again
    refused = 4,
    verifyFailed = 5,
    noFrame = 6,
};

struct Reply {
    Op op = Op::poll;
    uint8_t seq = 0;
    Status status = Status::noFrame;
    std::array<uint32_t, 3> value{};
};

// Writes the request into out (at least kRequestOverhead + payload bytes);
// returns its length.
std::size_t encodeRequest(std::span<uint8_t> out, Op op, uint8_t seq, uint32_t offset,
                          std::span<const uint8_t> payload);
// false when in holds no intact reply (magic or check word wrong).
bool decodeReply(std::span<const uint8_t> in, Reply &reply);

} // namespace kyt::fwu::proto
