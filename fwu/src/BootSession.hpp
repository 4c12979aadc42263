// The host's side of the update protocol: requests go out one per
// transfer, each transfer brings back the reply to the frame before it.
// Writes are pipelined (the next block goes out while the reply to the
// previous one comes in); they name their offset, so a block sent again
// after a lost or damaged reply changes nothing. Erase, verify and switch
// run alone.
#pragma once

#include "BootProtocol.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace kyt::fwu {

// The bridge under a session.
class BootLink {
public:
    // One transfer of length bytes each way; false when the bridge failed.
    virtual bool exchange(const uint8_t *tx, uint8_t *rx, std::size_t length) = 0;
    virtual std::size_t fixedTransfer() const = 0; // 0: any length
    virtual std::size_t maxTransfer() const = 0;

protected:
    ~BootLink() = default;
};

struct BootInfo {
    uint32_t slotSize = 0;
    uint16_t maxPayload = 0;
    uint8_t protocol = 0;
    uint8_t activeSlot = 0;
    uint32_t activeVersion = 0;
};

enum class Outcome { ok, noAnswer, refused };

class BootSession {
public:
    // A request is sent at most this often before the boot loader counts as
    // gone; a running operation is polled every kPollIntervalMs up to kMaxPolls times.
    static constexpr unsigned kMaxAttempts = 16;
    static constexpr unsigned kMaxPolls = 60000;
    static constexpr uint32_t kPollIntervalMs = 1;

    explicit BootSession(BootLink &link);

    Outcome info(BootInfo &info);
    Outcome erase();
    // image into the inactive slot from offset 0, blockSize bytes a frame;
    // written(bytes) after each block the boot loader has taken.
    Outcome write(std::span<const uint8_t> image, std::size_t blockSize,
                  const std::function<void(std::size_t)> &written);
    Outcome verify(uint32_t imageLength);
    Outcome switchSlot();

    // The largest write payload one transfer carries on this link.
    std::size_t linkPayload() const;

private:
    struct Request {
        proto::Op op = proto::Op::poll;
        uint8_t seq = 0;
        uint32_t offset = 0;
        std::span<const uint8_t> payload;
        unsigned attempts = 0;
    };
    using Done = std::function<void(const Request &, const proto::Reply &)>;

    Request make(proto::Op op, uint32_t offset = 0, std::span<const uint8_t> payload = {});
    Outcome single(proto::Op op, std::span<const uint8_t> payload, proto::Reply *reply);
    Outcome run(std::deque<Request> &pending, const Done &done);
    bool transfer(const Request &request);

    BootLink &link_;
    std::vector<uint8_t> tx_;
    std::vector<uint8_t> rx_;
    uint8_t seq_ = 0;
};

} // namespace kyt::fwu
