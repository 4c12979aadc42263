// How a chip service plugs in: one handler per command code. The frame
// engine validates the frame, filters resends, builds a CommandContext and
// calls the handler; the handler reads the request, fills the reply and may
// start asynchronous work. Handlers run under the chip's lock and must not
// call back into VirtualChip.
//
//     chip.registerCommand(0x0D, [net](CommandContext &c) {
//         const auto state = net->state(c.request().param);
//         if (!state)
//             return c.fail(wire::kErrCmd);
//         c.setReturn(*state);
//     });
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace kyt::sim {

// The command frame as the chip received it.
struct Request {
    uint8_t idx = 0;
    uint8_t cmd = 0;
    uint8_t param = 0;
    uint8_t ctrl = 0;
    std::array<uint8_t, 4> data{}; // u8Data0 .. data 3
    uint16_t reserve = 0;
    uint16_t size = 0;                // u16Size as sent
    std::span<const uint8_t> payload; // the whole payload area (data size bytes)

    // The payload bytes that u16Size announces, never beyond the payload.
    std::span<const uint8_t> body() const { return payload.first(std::min<std::size_t>(size, payload.size())); }
};

// What the status polls report once an asynchronous command has finished.
struct AsyncOutcome {
    uint8_t ret = 0;
    uint8_t errorBits = 0;
};
// Runs when the last busy poll has been answered; may change the outcome.
using AsyncCompletion = std::function<void(AsyncOutcome &)>;

struct FirmwareIdentity {
    uint8_t versionByte = 0x21;
    uint32_t versionWord = 0x00020001;
    std::array<uint8_t, 16> uid{'K', 'Y', 'T', '-', 'Z', 'Q', '-', 'S', 'I', 'M', 0, 0, 0, 0, 0, 1};
};

// The chip's own link settings that a command may change.
class ChipControl {
public:
    virtual uint16_t dataSize() const = 0;
    // Switch to another data size once this frame is done (replies go out at
    // the new size, check words off). false, nothing changed: out of range.
    virtual bool changeDataSize(uint16_t dataSize) = 0;
    // Check-word type from this frame's reply on.
    virtual void setCrc32(bool on) = 0;
    // Restart with power-on defaults after this frame; no answer meanwhile.
    virtual void restart() = 0;
    // One status poll: counts down a running asynchronous command.
    // nullopt while still busy, else the outcome to report.
    virtual std::optional<AsyncOutcome> pollAsync() = 0;
    // Ends the running asynchronous command now; its completion does not run.
    virtual void clearAsyncBusy() = 0;
    // Stops the network start-up that runs after power-on.
    virtual void skipNetworkInit() = 0;
    virtual const FirmwareIdentity &firmware() const = 0;

protected:
    ~ChipControl() = default;
};

class CommandContext {
public:
    CommandContext(const Request &request, std::span<uint8_t> replyPayload, ChipControl &chip)
        : request_(request), payload_(replyPayload), chip_(chip)
    {
    }

    const Request &request() const { return request_; }
    ChipControl &chip() { return chip_; }

    void setReturn(uint8_t value) { ret_ = value; }
    // The reply payload area (data size bytes, zeroed); say how much is
    // valid with setReplySize, or use reply().
    std::span<uint8_t> replyPayload() { return payload_; }
    void setReplySize(uint16_t byteCount)
    {
        size_ = static_cast<uint16_t>(std::min<std::size_t>(byteCount, payload_.size()));
    }
    // Copies bytes into the reply payload (cut at the data size) and sets u16Size.
    void reply(std::span<const uint8_t> bytes)
    {
        const std::size_t n = std::min(bytes.size(), payload_.size());
        std::copy_n(bytes.begin(), n, payload_.begin());
        size_ = static_cast<uint16_t>(n);
    }
    // Error bits of u8ErrorStatus for this reply (and the outcome the polls report).
    void fail(uint8_t errorBits) { errorBits_ |= errorBits; }
    // The chip reports busy until busyPolls status polls have been answered;
    // then done (if any) settles the outcome.
    void runAsync(unsigned busyPolls, AsyncCompletion done = {})
    {
        busyPolls_ = busyPolls;
        done_ = std::move(done);
    }

    uint8_t ret() const { return ret_; }
    uint8_t errorBits() const { return errorBits_; }
    uint16_t replySize() const { return size_; }
    unsigned busyPolls() const { return busyPolls_; }
    AsyncCompletion takeCompletion() { return std::move(done_); }

private:
    const Request &request_;
    std::span<uint8_t> payload_;
    ChipControl &chip_;
    uint8_t ret_ = 0;
    uint8_t errorBits_ = 0;
    uint16_t size_ = 0;
    unsigned busyPolls_ = 0;
    AsyncCompletion done_;
};

using CommandHandler = std::function<void(CommandContext &)>;

// A status poll counts down asynchronous work and reports its outcome; it
// never replaces that outcome and injected command faults pass it by.
enum class CommandKind { command, statusPoll };

// One handler per command code; codes without one answer with the
// command-error bit.
class CommandRegistry {
public:
    struct Entry {
        CommandHandler handler;
        CommandKind kind = CommandKind::command;
    };

    // Replaces any handler the code had.
    void add(uint8_t code, CommandHandler handler, CommandKind kind = CommandKind::command)
    {
        entries_[code] = Entry{std::move(handler), kind};
    }
    void remove(uint8_t code) { entries_[code] = Entry{}; }
    // nullptr when the code has no handler.
    const Entry *find(uint8_t code) const { return entries_[code].handler ? &entries_[code] : nullptr; }

private:
    std::array<Entry, 256> entries_{};
};

} // namespace kyt::sim
