// VirtualNetwork: the shared state, its handlers on the chip and the test
// members.
#include "NetworkState.hpp"

namespace kyt::sim {

using namespace network;

VirtualNetwork::VirtualNetwork(NetworkDescription description)
    : state_(std::make_shared<State>(std::move(description)))
{
}

VirtualNetwork::~VirtualNetwork() = default;

// Each handler group gets the same shared state, so what one changes on the network the others
// see.
void VirtualNetwork::install(VirtualChip &chip)
{
    registerBringUp(chip, state_);
    registerProcessData(chip, state_);
    registerCoe(chip, state_);
    registerObjectList(chip, state_);
    registerFoe(chip, state_);
    registerEeprom(chip, state_);
    registerDatagrams(chip, state_);
    registerDriveService(chip, state_);
    // The provider holds its own shared pointer, which keeps the state alive even if the chip
    // outlasts this object.
    chip.setStatusProvider([state = state_](ChipEnvironment &e) {
        std::lock_guard lock(state->mutex);
        // Time is caught up and control input polled before the status is filled in, so the status
        // reflects both.
        state->advance();
        pollControl(*state);
        state->status(e);
    });
}

void VirtualNetwork::reset()
{
    std::lock_guard lock(state_->mutex);
    state_->reset();
}

bool VirtualNetwork::up() const
{
    std::lock_guard lock(state_->mutex);
    // A started network without slaves does not count as up.
    return state_->started && !state_->slaves.empty();
}

std::size_t VirtualNetwork::slaveCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->slaves.size();
}

uint8_t VirtualNetwork::alState(uint16_t position) const
{
    std::lock_guard lock(state_->mutex);
    // The position is checked by at(), which throws std::out_of_range for a slave that does not
    // exist; the other accessors using at() do the same.
    return state_->slaves.at(position).al().byte();
}

uint16_t VirtualNetwork::alStatusCode(uint16_t position) const
{
    std::lock_guard lock(state_->mutex);
    return state_->slaves.at(position).al().code;
}

std::vector<uint8_t> VirtualNetwork::objectValue(uint16_t position, uint16_t index, uint8_t subindex) const
{
    std::lock_guard lock(state_->mutex);
    const Entry *e = state_->slaves.at(position).od().entry(index, subindex);
    // An entry the slave lacks and an entry holding no bytes both come back as an empty vector.
    return e ? e->value.vector() : std::vector<uint8_t>{};
}

bool VirtualNetwork::setObjectValue(uint16_t position, uint16_t index, uint8_t subindex,
                                    const std::vector<uint8_t> &value)
{
    std::lock_guard lock(state_->mutex);
    Entry *e = state_->slaves.at(position).od().entry(index, subindex);
    // The size must match exactly: a two-byte entry refuses one byte as well as three, and keeps
    // its value.
    if (!e || value.size() != e->byteCount())
        return false;
    // Written straight into the entry: no SDO access rule applies, and the drive is not made to
    // evaluate a new controlword here as afterWrite would.
    e->value = value;
    return true;
}

uint32_t VirtualNetwork::lastSdoAbort() const
{
    std::lock_guard lock(state_->mutex);
    return state_->sdoAbort;
}

uint16_t VirtualNetwork::outputBytes() const
{
    std::lock_guard lock(state_->mutex);
    // Syncing through the shared pointer is possible in a const member, so the size follows the
    // current layout, not that of the last cycle.
    return state_->syncLayout().outBytes();
}

uint16_t VirtualNetwork::inputBytes() const
{
    std::lock_guard lock(state_->mutex);
    return state_->syncLayout().inBytes();
}

ImagePlace VirtualNetwork::place(uint16_t position) const
{
    std::lock_guard lock(state_->mutex);
    const ImageLayout &l = state_->syncLayout();
    // Unlike the accessors that throw, a position outside the layout gives a default place.
    if (position >= l.outOffset.size())
        return {};
    return ImagePlace{l.outOffset[position], l.outBits[position], l.inOffset[position], l.inBits[position]};
}

std::vector<uint8_t> VirtualNetwork::outputImage() const
{
    std::lock_guard lock(state_->mutex);
    // Called for its effect on the state: the image is brought in line with the layout before it
    // is copied.
    state_->syncLayout();
    return state_->outputs;
}

std::vector<uint8_t> VirtualNetwork::inputImage() const
{
    std::lock_guard lock(state_->mutex);
    state_->syncLayout();
    return state_->inputs;
}

FifoStatus VirtualNetwork::fifo() const
{
    std::lock_guard lock(state_->mutex);
    const Fifo &f = state_->fifo;
    // The outputs and inputs fields are the numbers of images now queued, next to the configured
    // depths.
    return FifoStatus{f.running, f.outputDepth, f.inputDepth, static_cast<uint8_t>(f.outputs.size()),
                      static_cast<uint8_t>(f.inputs.size())};
}

uint64_t VirtualNetwork::cycles() const
{
    std::lock_guard lock(state_->mutex);
    return state_->cycles;
}

void VirtualNetwork::runCycles(unsigned count)
{
    // The lock is held over the whole run, so no other locked call sees the network between two of
    // these cycles.
    std::lock_guard lock(state_->mutex);
    for (unsigned i = 0; i < count; ++i)
        state_->chipCycle();
}

NetworkConfigLog VirtualNetwork::configLog() const
{
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::vector<uint16_t> VirtualNetwork::siiImage(uint16_t position) const
{
    std::lock_guard lock(state_->mutex);
    return state_->slaves.at(position).sii();
}

std::optional<std::vector<uint8_t>> VirtualNetwork::file(uint16_t position, const std::string &name) const
{
    std::lock_guard lock(state_->mutex);
    auto &files = state_->slaves.at(position).files();
    const auto f = files.find(name);
    // No value means the name was not found; a stored file of zero length comes back as an empty
    // vector.
    if (f == files.end())
        return std::nullopt;
    return f->second;
}

void VirtualNetwork::dropSlave(uint16_t position, uint16_t alStatusCode)
{
    std::lock_guard lock(state_->mutex);
    state_->slaves.at(position).dropOut(alStatusCode);
}

void VirtualNetwork::restoreSlave(uint16_t position)
{
    std::lock_guard lock(state_->mutex);
    // Only presence returns: the slave is still in INIT with the error flag and code that
    // dropSlave set.
    state_->slaves.at(position).comeBack();
}

void VirtualNetwork::setClock(std::function<uint64_t()> nowNs)
{
    std::lock_guard lock(state_->mutex);
    state_->clockNs = std::move(nowNs);
    // The reset comes after the new clock is in place, so the state starts over with that clock
    // and not the old one.
    state_->reset();
}

DcView VirtualNetwork::dc(uint16_t position) const
{
    std::lock_guard lock(state_->mutex);
    // Brings the network up to the present time first, so the difference and the stable flag are
    // current.
    state_->advance();
    const Slave &s = state_->slaves.at(position);
    DcView v;
    v.reference = state_->dc.reference() == position;
    v.stable = state_->dc.stable();
    // Reference and stable are filled in for any slave; the remaining fields keep their defaults
    // when it has no clock.
    if (s.dc) {
        v.present = true;
        v.differenceNs = s.dc->differenceNs;
        v.sync0 = s.dc->sync0Running();
        v.sync0CycleNs = s.dc->sync0Cycle;
    }
    return v;
}

void VirtualNetwork::injectLineErrors(unsigned count)
{
    std::lock_guard lock(state_->mutex);
    // Counts add up: injecting 2 and then 3 puts 5 more errors on the counter.
    state_->lineErrors += count;
}

std::string VirtualNetwork::control(const std::string &line)
{
    std::lock_guard lock(state_->mutex);
    // Time up to now is played out before the fault takes effect, so it does not reach back into
    // earlier cycles.
    state_->advance();
    std::string why;
    const FaultCommand command = parseFaultCommand(line, why);
    // A line that fails to parse changes no fault state. An empty result means success; otherwise
    // it holds the reason from the parser or from applyFault.
    if (why.empty())
        applyFault(*state_, command, why);
    return why;
}

bool VirtualNetwork::injectDriveFault(uint16_t position, uint16_t errorCode)
{
    std::lock_guard lock(state_->mutex);
    Slave &s = state_->slaves.at(position);
    // Only a slave of the drive kind has a drive to fault; for others nothing changes.
    if (!s.drive())
        return false;
    s.drive()->raiseFault(s.od(), errorCode);
    return true;
}

} // namespace kyt::sim
