// The chip's firmware-update boot loader in software: two firmware slots
// and the boot loader's side of the update protocol (fwu/README.md).
//
// The chip starts it instead of its firmware when the configuration pin is
// held low through reset (virtual AX99100), or while the USB bridge's boot
// interface (product 0xB007) is open (virtual HID bridge). Each transfer is
// one frame: the boot loader takes in the request clocked in and clocks out,
// from the first byte of the transfer, the reply it prepared after the
// frame before; the rest of the outgoing bytes are 0x00.
//
// Flash: writes clear bits only (a byte becomes old AND new), as on the
// chip, so a block written twice with the same data is unchanged. The
// inactive slot is written; SWITCH makes it active only when a VERIFY of
// the whole image in it passed and nothing was written since. The chip's
// firmware-version command reports the image in the active slot.
//
// All members are safe to call from the bridge's thread and a test thread.
#pragma once

#include "kyt/sim/Commands.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kyt::sim {

class VirtualChip;

struct BootLoaderConfig {
    std::size_t slotSize = 512 * 1024;
    uint16_t maxPayload = 4096; // longest WRITE payload the boot loader buffers
    // How long operations run, counted in transfers received meanwhile.
    unsigned eraseTransfers = 2;
    unsigned writeTransfers = 0;
};

class VirtualBootLoader {
public:
    enum class Op : uint8_t { poll = 0, info = 1, erase = 2, write = 3, verify = 4, switchSlot = 5 };

    // Slot 0 holds a valid factory image with this identity and is active.
    explicit VirtualBootLoader(const FirmwareIdentity &factory = {}, BootLoaderConfig config = {});

    // Makes the chip's firmware-version command report the active image.
    void install(VirtualChip &chip);

    // Started by a reset into the boot loader: a fresh session (no request
    // remembered, nothing verified, a break-off that happened healed).
    void start();
    void stop();
    bool running() const;

    // One transfer of n bytes; tx may be null (zeros), rx may be null.
    void transfer(const uint8_t *tx, uint8_t *rx, std::size_t n);

    // Faults.
    // After this many more WRITE requests are executed the boot loader stops
    // answering (every byte out 0x00, nothing executed) until the next start:
    // a transfer broken off halfway.
    void injectBreakOff(unsigned afterWrites);
    // The next frames arrive damaged: their check word does not match.
    void injectDamagedFrames(unsigned frames);
    // The next executed WRITE stores one byte wrong although its check word
    // was good: only the verification can notice.
    void injectFlashFault();

    // Inspection.
    FirmwareIdentity runningFirmware() const; // the image in the active slot
    unsigned activeSlot() const;
    std::vector<uint8_t> slot(unsigned index) const;
    std::size_t executedCount(Op op) const;
    uint64_t bytesClocked() const; // all transfers since construction
    uint64_t transfers() const;

private:
    struct Reply {
        Op op = Op::poll;
        uint8_t seq = 0;
        uint8_t status = 0;
        std::array<uint32_t, 3> value{};
    };

    void receive(const uint8_t *frame, std::size_t n);
    Reply execute(Op op, uint8_t seq, uint32_t offset, const uint8_t *payload, uint16_t length);
    Reply doWrite(uint32_t offset, const uint8_t *payload, uint16_t length);
    Reply doVerify(const uint8_t *payload, uint16_t length);
    void compose(uint8_t *rx, std::size_t n) const;
    unsigned inactive() const { return 1u - active_; }

    mutable std::mutex mutex_;
    const FirmwareIdentity factory_;
    const BootLoaderConfig config_;
    std::array<std::vector<uint8_t>, 2> slots_;
    unsigned active_ = 0;
    bool erased_ = false;   // the inactive slot, since its last erase
    bool verified_ = false; // the inactive slot holds a verified image

    bool running_ = false;
    bool dead_ = false;
    Reply out_;          // clocked out at the next transfer
    Reply last_;         // the last executed request's answer
    uint32_t lastCrc_ = 0; // check word of the last executed frame (resend detection)
    bool haveLast_ = false;
    unsigned busyLeft_ = 0;
    uint8_t lastStatusWhenDone_ = 0;

    unsigned breakOffAfter_ = 0;
    bool breakOffArmed_ = false;
    unsigned damagedFrames_ = 0;
    bool flashFault_ = false;

    std::array<std::size_t, 6> executed_{};
    uint64_t bytesClocked_ = 0;
    uint64_t transfers_ = 0;
};

} // namespace kyt::sim
