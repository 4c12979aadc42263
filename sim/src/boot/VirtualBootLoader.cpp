/*
 * Simulates a boot loader with two firmware slots that a host updates through framed, checksummed
 * requests. A transfer first clocks out the reply prepared earlier, then decodes the incoming
 * request and prepares the next reply, so an answer arrives one transfer after its request. An
 * update has to go erase, write, verify, switch: erased_ gates writes and verified_ gates the
 * switch. The private helpers rely on the lock that transfer() holds.
 */
#include "kyt/sim/VirtualBootLoader.hpp"

#include "kyt/common/ByteOrder.hpp"
#include "kyt/common/Crc32.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/Wire.hpp"

#include <algorithm>
#include <cstring>

namespace kyt::sim {
namespace {

// Frames of the update protocol as the boot loader sees them.
constexpr uint8_t kRequestMagic = 0xB7;
constexpr uint8_t kReplyMagic = 0x7B;
constexpr std::size_t kRequestHead = 12; // magic, op, seq, 0, offset, length, 0
constexpr std::size_t kCheckSize = 4;
constexpr std::size_t kReplySize = 20; // magic, op, seq, status, three values, check word
constexpr uint8_t kProtocolVersion = 1;

enum Status : uint8_t {
    kOk = 0,
    kRunning = 1,
    kBusy = 2,     // not taken: send it again later
    kBadCheck = 3, // damaged: send it again
    kRefused = 4,
    kVerifyFailed = 5,
    // Prepared at start and after a transfer that is too short or lacks the request magic.
    kNoFrame = 6,
};

// The image in a slot: a 32-byte header, then the body.
constexpr std::array<uint8_t, 4> kImageMagic{'K', 'Z', 'F', 'W'};
constexpr uint16_t kImageFormat = 1;
constexpr std::size_t kImageHeader = 32;
constexpr std::size_t kHdrVersionWord = 8;
constexpr std::size_t kHdrVersionByte = 12;
constexpr std::size_t kHdrBodyLength = 16;
constexpr std::size_t kHdrBodyCrc = 20;
constexpr std::size_t kHdrCrc = 24; // over bytes 0..23

constexpr std::size_t kFactoryBody = 4096;

// Slots hold at least the factory image.
BootLoaderConfig adjusted(BootLoaderConfig config)
{
    config.slotSize = std::max(config.slotSize, kImageHeader + kFactoryBody);
    return config;
}

// Builds a slot that passes imageIntact(): header, generated body and both check words, with the
// space behind them left at 0xFF as in erased flash.
std::vector<uint8_t> factoryImage(const FirmwareIdentity &fw, std::size_t slotSize)
{
    constexpr std::size_t kBody = kFactoryBody;
    std::vector<uint8_t> slot(std::max(slotSize, kImageHeader + kBody), 0xFF);
    uint8_t *h = slot.data();
    std::fill_n(h, kImageHeader, uint8_t{0});
    std::copy(kImageMagic.begin(), kImageMagic.end(), h);
    storeLe16(h + 4, kImageFormat);
    storeLe16(h + 6, static_cast<uint16_t>(kImageHeader));
    storeLe32(h + kHdrVersionWord, fw.versionWord);
    h[kHdrVersionByte] = fw.versionByte;
    // The pattern depends on the low byte of the version word: for i = 1 and version word 0x0102,
    // 0x1F ^ 0x0102 is 0x011D, stored as 0x1D.
    for (std::size_t i = 0; i < kBody; ++i)
        h[kImageHeader + i] = static_cast<uint8_t>((i * 31u) ^ fw.versionWord);
    storeLe32(h + kHdrBodyLength, static_cast<uint32_t>(kBody));
    storeLe32(h + kHdrBodyCrc, crc32(h + kImageHeader, kBody));
    // Has to be last, as it covers the body length at 16 and the body check word at 20.
    storeLe32(h + kHdrCrc, crc32(h, kHdrCrc));
    return slot;
}

// A whole, intact image of imageLength bytes at the start of the slot.
bool imageIntact(const std::vector<uint8_t> &slot, uint32_t imageLength, uint32_t &bodyCrc)
{
    // The lower bound keeps the header reads inside the image and the body length below from
    // wrapping; the upper one keeps the body check inside the slot.
    if (imageLength < kImageHeader || imageLength > slot.size())
        return false;
    const uint8_t *h = slot.data();
    if (!std::equal(kImageMagic.begin(), kImageMagic.end(), h) || loadLe16(h + 4) != kImageFormat ||
        loadLe16(h + 6) != kImageHeader || loadLe32(h + kHdrCrc) != crc32(h, kHdrCrc))
        return false;
    // Added in 64 bits: a body length of 0xFFFFFFF0 plus 32 would wrap to 16 in 32 bits and could
    // match a short image.
    if (uint64_t{loadLe32(h + kHdrBodyLength)} + kImageHeader != imageLength)
        return false;
    // Set once the header has passed, even if the body then fails, so the host can see the
    // computed value. With a bad header the caller's value stays.
    bodyCrc = crc32(h + kImageHeader, imageLength - kImageHeader);
    return bodyCrc == loadLe32(h + kHdrBodyCrc);
}

} // namespace

// Slot 0 gets the factory image and slot 1 starts erased. The slots are sized from the adjusted
// config_, which must therefore stay declared before slots_.
VirtualBootLoader::VirtualBootLoader(const FirmwareIdentity &factory, BootLoaderConfig config)
    : factory_(factory), config_(adjusted(config)),
      slots_{factoryImage(factory, config_.slotSize), std::vector<uint8_t>(config_.slotSize, 0xFF)}
{
}

// The handler captures this object, so the loader must outlive the chip's use of the command. It
// reads the version at call time, so the answer follows a slot switch. The uid starts at byte 4
// and must fit in the remaining 16 bytes.
void VirtualBootLoader::install(VirtualChip &chip)
{
    chip.registerCommand(wire::kCmdFwVersion, [this](CommandContext &c) {
        const FirmwareIdentity fw = runningFirmware();
        std::array<uint8_t, 20> reply{};
        storeLe32(reply.data(), fw.versionWord);
        std::copy(fw.uid.begin(), fw.uid.end(), reply.begin() + 4);
        c.setReturn(fw.versionByte);
        c.reply(reply);
    });
}

// Opens a new session. Slots, active slot and erased_ carry over, so writing may continue in a
// slot erased earlier, but a switch needs a fresh verify.
void VirtualBootLoader::start()
{
    std::lock_guard lock(mutex_);
    running_ = true;
    dead_ = false;
    verified_ = false;
    haveLast_ = false;
    busyLeft_ = 0;
    last_ = Reply{};
    out_ = Reply{Op::poll, 0, kNoFrame, {}};
}

void VirtualBootLoader::stop()
{
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool VirtualBootLoader::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void VirtualBootLoader::transfer(const uint8_t *tx, uint8_t *rx, std::size_t n)
{
    std::lock_guard lock(mutex_);
    ++transfers_;
    bytesClocked_ += n;
    // The reply goes out before the request is looked at, because both directions are clocked at
    // the same time.
    if (rx)
        compose(rx, n);
    if (!running_ || dead_)
        return;
    if (tx) {
        receive(tx, n);
    } else {
        // Without tx the host clocks zeros. Passing them through receive() gives the usual
        // kNoFrame reply and keeps the busy countdown moving.
        const std::vector<uint8_t> zeros(n, 0);
        receive(zeros.data(), n);
    }
}

// A transfer shorter than the 20-byte reply gets zeros, not a truncated frame.
void VirtualBootLoader::compose(uint8_t *rx, std::size_t n) const
{
    std::memset(rx, 0, n);
    if (!running_ || dead_ || n < kReplySize)
        return;
    std::array<uint8_t, kReplySize> r{};
    r[0] = kReplyMagic;
    r[1] = static_cast<uint8_t>(out_.op);
    r[2] = out_.seq;
    r[3] = out_.status;
    // The values land at bytes 4, 8 and 12, so the check word at 16 covers the whole reply before
    // it.
    for (std::size_t i = 0; i < 3; ++i)
        storeLe32(r.data() + 4 + 4 * i, out_.value[i]);
    storeLe32(r.data() + 16, crc32(r.data(), 16));
    std::memcpy(rx, r.data(), r.size());
}

// Decodes one request and leaves its answer in out_. Polls and resends are handled before the busy
// test; otherwise a host that repeats an erase after losing the reply would be told kBusy instead
// of kRunning.
void VirtualBootLoader::receive(const uint8_t *frame, std::size_t n)
{
    const bool wasBusy = busyLeft_ > 0;
    // The destructor counts one busy transfer down on whichever return is taken. With a cost of 2,
    // the first two polls prepare kRunning and lower busyLeft_ to 1 and 0; the second also puts
    // the final status into last_, which the third poll picks up.
    struct CountDown {
        VirtualBootLoader &b;
        bool busy;
        ~CountDown()
        {
            if (busy && b.busyLeft_ > 0 && --b.busyLeft_ == 0)
                b.last_.status = b.lastStatusWhenDone_;
        }
    } countDown{*this, wasBusy};

    if (n < kRequestHead + kCheckSize || frame[0] != kRequestMagic) {
        out_ = Reply{Op::poll, 0, kNoFrame, {}};
        return;
    }
    const auto op = static_cast<Op>(frame[1]);
    const uint8_t seq = frame[2];
    const uint16_t length = loadLe16(frame + 8);
    const std::size_t checkAt = kRequestHead + length;
    // The length field is not yet covered by a check, so it is bounded before it is used to find
    // the check word. With 4 payload bytes that word sits at 16 and the frame needs 20 bytes.
    if (checkAt + kCheckSize > n) {
        out_ = Reply{op, seq, kBadCheck, {}};
        return;
    }
    const uint32_t check = loadLe32(frame + checkAt);
    // An injected damage is used up by a frame with the right magic and a length that fits, so
    // idle transfers do not consume it.
    const bool damaged = damagedFrames_ > 0;
    if (damaged)
        --damagedFrames_;
    if (damaged || check != crc32(frame, checkAt)) {
        out_ = Reply{op, seq, kBadCheck, {}};
        return;
    }

    if (op == Op::poll) {
        out_ = last_;
        if (busyLeft_ > 0)
            out_.status = kRunning;
        return;
    }
    // The check word is compared too, so a new request that reuses an 8-bit sequence number is not
    // taken for a resend.
    if (haveLast_ && op == last_.op && seq == last_.seq && check == lastCrc_) {
        // A resend: its answer again, never a second execution.
        out_ = last_;
        if (busyLeft_ > 0)
            out_.status = kRunning;
        return;
    }
    // Not stored in last_, so the same request is executed when it is sent again later.
    if (busyLeft_ > 0) {
        out_ = Reply{op, seq, kBusy, {}};
        return;
    }
    // Keeps the index into executed_ in range, since the cast to Op accepts any byte.
    if (frame[1] > static_cast<uint8_t>(Op::switchSlot)) {
        out_ = Reply{op, seq, kRefused, {}};
        return;
    }
    // With breakOffAfter_ = 2, two new writes go through and the third silences the loader until
    // the next start(). Resends do not reach this point and do not count.
    if (op == Op::write && breakOffArmed_) {
        if (breakOffAfter_ == 0) {
            dead_ = true;
            breakOffArmed_ = false;
            return;
        }
        --breakOffAfter_;
    }

    Reply r = execute(op, seq, loadLe32(frame + 4), frame + kRequestHead, length);
    ++executed_[frame[1]];
    last_ = r;
    lastCrc_ = check;
    haveLast_ = true;
    // The slot has already changed by now; the cost only delays the final status, also that of a
    // refused write.
    const unsigned cost = op == Op::erase ? config_.eraseTransfers : op == Op::write ? config_.writeTransfers : 0;
    out_ = r;
    if (cost > 0) {
        busyLeft_ = cost;
        lastStatusWhenDone_ = r.status;
        last_.status = kRunning;
        out_.status = kRunning;
        countDown.busy = false; // the transfer that started it does not count
    }
}

VirtualBootLoader::Reply VirtualBootLoader::execute(Op op, uint8_t seq, uint32_t offset, const uint8_t *payload,
                                                    uint16_t length)
{
    Reply r{op, seq, kOk, {}};
    switch (op) {
    case Op::info:
        // The second value packs three fields: a payload limit of 256, protocol version 1 and
        // active slot 1 give 0x01010100. The limit has to fit in the low 16 bits.
        r.value = {static_cast<uint32_t>(config_.slotSize),
                   uint32_t{config_.maxPayload} | (uint32_t{kProtocolVersion} << 16) | (active_ << 24),
                   loadLe32(slots_[active_].data() + kHdrVersionWord)};
        break;
    case Op::erase:
        // Clears the whole inactive slot whatever offset was sent; the running image stays
        // untouched.
        std::fill(slots_[inactive()].begin(), slots_[inactive()].end(), uint8_t{0xFF});
        erased_ = true;
        verified_ = false;
        break;
    case Op::write: {
        const Reply w = doWrite(offset, payload, length);
        r.status = w.status;
        break;
    }
    case Op::verify:
        r = doVerify(payload, length);
        // doVerify() fills in sequence number 0, so the host's number is put back here.
        r.seq = seq;
        break;
    case Op::switchSlot:
        if (!verified_) {
            r.status = kRefused;
            break;
        }
        // The old image stays in the slot that now becomes inactive. Clearing verified_ stops a
        // further switch from going straight back.
        active_ = inactive();
        erased_ = false;
        verified_ = false;
        r.value[0] = active_;
        break;
    case Op::poll:
        break;
    }
    return r;
}

VirtualBootLoader::Reply VirtualBootLoader::doWrite(uint32_t offset, const uint8_t *payload, uint16_t length)
{
    Reply r{Op::write, 0, kOk, {}};
    // The end of the write is computed in 64 bits, so a large offset cannot wrap into range.
    if (!erased_ || length > config_.maxPayload || uint64_t{offset} + length > config_.slotSize) {
        r.status = kRefused;
        return r;
    }
    uint8_t *flash = slots_[inactive()].data() + offset;
    // Like flash, a write can clear bits but not set them: 0x5A over 0xFF gives 0x5A, while 0x0F
    // over 0xF0 gives 0x00. Repeating the same data changes nothing.
    for (std::size_t i = 0; i < length; ++i)
        flash[i] &= payload[i];
    if (flashFault_) {
        const auto it = std::find_if(flash, flash + length, [](uint8_t b) { return b != 0; });
        // One bit is lost, for example 0x58 & 0x57 = 0x50, while the write still reports kOk, so
        // the loss shows up at verify. A chunk of zeros has no bit to lose and leaves the fault
        // armed.
        if (it != flash + length) {
            *it = static_cast<uint8_t>(*it & (*it - 1)); // lowest set bit cleared
            flashFault_ = false;
        }
    }
    verified_ = false;
    return r;
}

// The first four payload bytes give the image length including its header. A shorter payload is
// refused and leaves verified_ as it was; a failed check clears it.
VirtualBootLoader::Reply VirtualBootLoader::doVerify(const uint8_t *payload, uint16_t length)
{
    Reply r{Op::verify, 0, kVerifyFailed, {}};
    if (length < 4)
        return Reply{Op::verify, 0, kRefused, {}};
    uint32_t bodyCrc = 0;
    verified_ = imageIntact(slots_[inactive()], loadLe32(payload), bodyCrc);
    r.value[0] = bodyCrc;
    if (verified_)
        r.status = kOk;
    return r;
}

void VirtualBootLoader::injectBreakOff(unsigned afterWrites)
{
    std::lock_guard lock(mutex_);
    breakOffArmed_ = true;
    breakOffAfter_ = afterWrites;
}

void VirtualBootLoader::injectDamagedFrames(unsigned frames)
{
    std::lock_guard lock(mutex_);
    damagedFrames_ += frames;
}

void VirtualBootLoader::injectFlashFault()
{
    std::lock_guard lock(mutex_);
    flashFault_ = true;
}

// The version comes from the header in the active slot, the rest of the identity from the factory
// values.
FirmwareIdentity VirtualBootLoader::runningFirmware() const
{
    std::lock_guard lock(mutex_);
    FirmwareIdentity fw = factory_;
    const uint8_t *h = slots_[active_].data();
    fw.versionWord = loadLe32(h + kHdrVersionWord);
    fw.versionByte = h[kHdrVersionByte];
    return fw;
}

unsigned VirtualBootLoader::activeSlot() const
{
    std::lock_guard lock(mutex_);
    return active_;
}

std::vector<uint8_t> VirtualBootLoader::slot(unsigned index) const
{
    std::lock_guard lock(mutex_);
    return slots_.at(index);
}

// Counts requests that reached execute(), refused ones included. Polls and resends are answered
// earlier and do not count.
std::size_t VirtualBootLoader::executedCount(Op op) const
{
    std::lock_guard lock(mutex_);
    return executed_.at(static_cast<std::size_t>(op));
}

uint64_t VirtualBootLoader::bytesClocked() const
{
    std::lock_guard lock(mutex_);
    return bytesClocked_;
}

uint64_t VirtualBootLoader::transfers() const
{
    std::lock_guard lock(mutex_);
    return transfers_;
}

} // namespace kyt::sim
