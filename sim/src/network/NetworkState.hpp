// The network's shared state behind VirtualNetwork and its command
// handlers, and the helpers the handler files share.
#pragma once

#include "DistributedClocks.hpp"
#include "Fifo.hpp"
#include "NetworkControl.hpp"
#include "ObjectList.hpp"
#include "ProcessImage.hpp"
#include "Slave.hpp"
#include "Topology.hpp"
#include "kyt/sim/Commands.hpp"
#include "kyt/sim/Network.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/Wire.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kyt::sim {

struct VirtualNetwork::State {
    explicit State(NetworkDescription d);
    void reset();

    // A slave the chip has found, nullptr for any other position.
    network::Slave *slave(uint8_t position);
    // Brings the layout up to date; a new one zeroes the images and
    // empties the FIFOs.
    const network::ImageLayout &syncLayout();
    // One cycle with the current output image.
    void cycle();
    // A cycle at the chip's own pace: with the FIFOs running, the oldest
    // waiting output image first and the input image into the FIFO after.
    void chipCycle();
    // Brings the distributed clocks up to the network's clock.
    void advance();
    // The lowest AL state, with 0x10 when any slave is flagged.
    uint8_t lowestState() const;
    void status(ChipEnvironment &e) const;

    std::mutex mutex;
    NetworkDescription description;
    std::vector<network::Slave> slaves;
    network::Topology topology;       // cables and port counters
    network::ControlLines control;    // fault commands from KYT_SIM_CONTROL
    bool started = false;
    // Nanoseconds of the network's clock: a steady clock unless a test sets one.
    std::function<uint64_t()> clockNs;
    network::DistributedClocks dc;
    network::ImageLayout layout;
    network::ImageLayout nextLayout; // scratch of syncLayout
    std::vector<uint8_t> outputs; // current output image
    std::vector<uint8_t> inputs;  // current input image
    network::Fifo fifo;
    NetworkConfigLog log;
    uint8_t crcErrors = 0;
    uint8_t wkcErrors = 0;
    unsigned lineErrors = 0;
    uint64_t cycles = 0;

    // Results that wait in the chip for their get command.
    std::vector<uint8_t> sdoResult;
    uint32_t sdoAbort = 0;
    std::vector<uint8_t> pdoRecord;
    std::vector<uint8_t> eepromResult;
    std::vector<uint8_t> datagramResult;
    network::ObjectListMemory objectList;
    std::vector<uint8_t> foeBuffer; // the chip's file buffer
    std::vector<uint8_t> foeReply;  // what 0x8C answers
};

namespace network {

using NetState = VirtualNetwork::State;
using Serve = void (*)(NetState &, CommandContext &);

// Busy polls of the completed commands.
inline constexpr unsigned kStartPolls = 5;
inline constexpr unsigned kStatePolls = 2;
inline constexpr unsigned kMailboxPolls = 2;
inline constexpr unsigned kConfigPolls = 1;

// Carries out one fault command; false with the reason when it cannot be.
bool applyFault(NetState &n, const FaultCommand &command, std::string &why);
// Applies the control file's new lines.
void pollControl(NetState &n);

inline void serveOn(VirtualChip &chip, const std::shared_ptr<NetState> &state, uint8_t code, Serve serve)
{
    chip.registerCommand(code, [state, serve](CommandContext &c) {
        std::lock_guard lock(state->mutex);
        state->advance();
        pollControl(*state);
        serve(*state, c);
    });
}

// A completed command: busy for polls, then the outcome; a refusal sets the
// asynchronous-failure bit in the poll that ends the wait.
inline void complete(CommandContext &c, unsigned polls, bool ok)
{
    if (ok)
        c.runAsync(polls);
    else
        c.runAsync(polls, [](AsyncOutcome &o) { o.errorBits |= wire::kErrAsync; });
}

inline void refuse(CommandContext &c) { c.fail(wire::kErrCmd); }

void registerBringUp(VirtualChip &chip, const std::shared_ptr<NetState> &state);
void registerProcessData(VirtualChip &chip, const std::shared_ptr<NetState> &state);
void registerCoe(VirtualChip &chip, const std::shared_ptr<NetState> &state);
void registerObjectList(VirtualChip &chip, const std::shared_ptr<NetState> &state);
void registerFoe(VirtualChip &chip, const std::shared_ptr<NetState> &state);
void registerEeprom(VirtualChip &chip, const std::shared_ptr<NetState> &state);
void registerDatagrams(VirtualChip &chip, const std::shared_ptr<NetState> &state);
void registerDriveService(VirtualChip &chip, const std::shared_ptr<NetState> &state);

} // namespace network
} // namespace kyt::sim
