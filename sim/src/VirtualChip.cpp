/*
 * Simulates a chip on a full-duplex byte interface: transferred bytes go through the byte stream
 * into the frame engine, which holds the command registry, environment, injected faults and
 * execution record. Tests steer and inspect that engine through the public methods, which take one
 * shared mutex before touching it. Two flags can silence the chip ahead of the stream: one for a
 * held reset line, one for the pause after a reset command. A silenced transfer yields zeros and
 * its input never reaches the engine.
 */
#include "kyt/sim/VirtualChip.hpp"

#include "ByteStream.hpp"
#include "FrameEngine.hpp"
#include "LinkCommands.hpp"
#include "SteadyClock.hpp"

#include <cstring>
#include <mutex>

namespace kyt::sim {

namespace {

// What the chip clocks out while it does not answer. Zeros report no
// check-word type, no link and no wire, so nothing a host reads from a silent
// frame looks like a status it could act on.
constexpr uint8_t kSilentByte = 0x00;

} // namespace

struct VirtualChip::Impl {
    // Members initialise in declaration order: engine reads config and stream refers to engine, so
    // config, engine and stream must stay declared in that order.
    explicit Impl(ChipConfig c) : config(std::move(c)), engine(config), stream(engine)
    {
        // transfer() calls the clock without a check after a restart request, so an empty one is
        // replaced here.
        if (!config.nowMs)
            config.nowMs = steadyMs;
        registerLinkCommands(engine.registry());
    }

    void transfer(const uint8_t *tx, uint8_t *rx, std::size_t n);
    // Also ends the pause after a reset command, but leaves held alone: a power cycle with the
    // reset line held stays silent.
    void powerOn()
    {
        engine.powerOn();
        stream.restart();
        restarting = false;
    }
    // A null rx is a write-only transfer, so there is nothing to fill.
    static void silence(uint8_t *rx, std::size_t n)
    {
        if (rx)
            std::memset(rx, kSilentByte, n);
    }

    mutable std::mutex mutex;
    ChipConfig config;
    FrameEngine engine;
    ByteStream stream;
    bool held = false;       // reset line held
    bool restarting = false; // silent after the reset command
    // Transfers swallowed since the last reset command, compared with
    // config.resetSilenceTransfers.
    unsigned silentTransfers = 0;
    uint64_t resetAtMs = 0;
    uint64_t transfers = 0;
};

// Runs with the mutex already held by the public transfer(). Silent transfers count in transfers
// too.
void VirtualChip::Impl::transfer(const uint8_t *tx, uint8_t *rx, std::size_t n)
{
    ++transfers;
    if (held) {
        silence(rx, n);
        return;
    }
    if (restarting) {
        // Whichever limit is reached first ends the pause. With resetSilenceTransfers = 3, the
        // next three transfers see counts 0, 1 and 2 and get zeros; the fourth sees 3 and reaches
        // the stream. A resetSilenceMs of 0 switches the time limit off.
        const bool countDone = silentTransfers >= config.resetSilenceTransfers;
        const bool timeDone = config.resetSilenceMs > 0 && config.nowMs() - resetAtMs >= config.resetSilenceMs;
        if (!countDone && !timeDone) {
            ++silentTransfers;
            silence(rx, n);
            return;
        }
        restarting = false;
    }
    const std::size_t done = stream.clock(tx, rx, n);
    if (engine.takeRestartRequest()) {
        // The state is back to power-on at once; the chip only needs time
        // before it answers again.
        powerOn();
        // Must follow powerOn(), which clears this flag.
        restarting = true;
        silentTransfers = 0;
        resetAtMs = config.nowMs();
        // Bytes clocked before the restart keep their reply; the rest of the same transfer is
        // silent. With n = 64 and done = 20, the last 44 bytes become zeros.
        silence(rx ? rx + done : nullptr, n - done);
    }
}

VirtualChip::VirtualChip(ChipConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
VirtualChip::~VirtualChip() = default;

void VirtualChip::transfer(const uint8_t *tx, uint8_t *rx, std::size_t n)
{
    std::lock_guard lock(impl_->mutex);
    impl_->transfer(tx, rx, n);
}

void VirtualChip::holdReset(bool held)
{
    std::lock_guard lock(impl_->mutex);
    // Power-on happens on release, not on hold, so the getters still show the old state while the
    // line is held. Releasing a line that is not held changes nothing.
    if (impl_->held && !held)
        impl_->powerOn();
    impl_->held = held;
}

void VirtualChip::powerCycle()
{
    std::lock_guard lock(impl_->mutex);
    impl_->powerOn();
}

// The mutex is not recursive: a handler that runs inside a transfer must not call back into this
// object, or it would deadlock.
void VirtualChip::registerCommand(uint8_t code, CommandHandler handler, CommandKind kind)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.registry().add(code, std::move(handler), kind);
}

ChipEnvironment VirtualChip::environment() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->engine.reportedEnvironment();
}

// Replaces the whole environment, including link and wire values set before by setLink() and
// setWire().
void VirtualChip::setEnvironment(const ChipEnvironment &environment)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.environment() = environment;
}

void VirtualChip::setLink(bool present)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.environment().link = present;
}

void VirtualChip::setWire(bool connected)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.environment().wire = connected;
}

void VirtualChip::setStatusProvider(StatusProvider provider)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.setStatusProvider(std::move(provider));
}

void VirtualChip::injectReplyFault(ReplyFault fault, unsigned frames)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.faults().addReplyFault(fault, frames);
}

void VirtualChip::injectDamagedCommands(unsigned frames)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.faults().addDamagedCommands(frames);
}

void VirtualChip::injectSlowCompletion(unsigned polls)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.faults().setSlowCompletion(polls);
}

void VirtualChip::injectErrorBits(uint8_t bits)
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.faults().addErrorBits(bits);
}

void VirtualChip::clearFaults()
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.faults().clear();
}

std::vector<ExecutedCommand> VirtualChip::record() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->engine.record().snapshot();
}

std::size_t VirtualChip::executedCount(uint8_t cmd) const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->engine.record().count(cmd);
}

void VirtualChip::clearRecord()
{
    std::lock_guard lock(impl_->mutex);
    impl_->engine.record().clear();
}

uint16_t VirtualChip::dataSize() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->engine.dataSize();
}

uint32_t VirtualChip::packSize() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->engine.packSize();
}

bool VirtualChip::crc32() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->engine.crc32();
}

// The pause flag is cleared in transfer() or by a power-on, so this stays true after the time
// limit has passed until one of them runs.
bool VirtualChip::silent() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->held || impl_->restarting;
}

bool VirtualChip::asyncBusy() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->engine.asyncBusy();
}

bool VirtualChip::networkInitSkipped() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->engine.networkInitSkipped();
}

uint64_t VirtualChip::transferCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->transfers;
}

} // namespace kyt::sim
