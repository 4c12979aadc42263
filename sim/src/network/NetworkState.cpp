/*
 * Runs the simulated bus: it builds the slaves from the description, moves process data between
 * the images and the slaves, and reports the outcome to the chip. chipCycle() wraps cycle() with
 * the FIFOs, and both call syncLayout() first so that images and offsets match the slaves' current
 * mapping. Until started is set, slaves cannot be looked up and cycles do nothing. The methods do
 * not lock the mutex themselves; serveOn() does so for the command handlers.
 */
#include "NetworkState.hpp"

#include "DriveService.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace kyt::sim {

using namespace network;

namespace {

uint64_t steadyNs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

VirtualNetwork::State::State(NetworkDescription d)
    : description(std::move(d)), control(std::getenv("KYT_SIM_CONTROL") ? std::getenv("KYT_SIM_CONTROL") : ""),
      clockNs(steadyNs)
{
    // Needs clockNs to be set already, because reset() reads it for the distributed clocks.
    reset();
}

// Leaves control alone, so fault lines already read do not act again, although their effects on
// the topology and lineErrors are gone.
void VirtualNetwork::State::reset()
{
    slaves.clear();
    slaves.reserve(description.slaves.size());
    for (std::size_t i = 0; i < description.slaves.size(); ++i)
        slaves.emplace_back(description.slaves[i], static_cast<uint16_t>(i));
    // What cycles touch, of all slaves together, on as few pages as can be.
    std::vector<std::vector<Entry>> retired;
    std::size_t objects = 0;
    for (const Slave &s : slaves)
        objects += s.od().objects().size();
    retired.reserve(objects);
    // The flag is the outer loop so that the first pass covers every slave before the second
    // begins.
    for (const bool cyclicObjects : {true, false})
        for (Slave &s : slaves)
            s.od().pack(retired, cyclicObjects);
    for (Slave &s : slaves)
        s.prepareCycle();
    topology = Topology(description);
    started = false;
    dc.reset(slaves, clockNs());
    layout = {};
    nextLayout = {};
    outputs.clear();
    inputs.clear();
    fifo = Fifo{};
    log = {};
    crcErrors = 0;
    wkcErrors = 0;
    lineErrors = 0;
    cycles = 0;
    sdoResult.clear();
    sdoAbort = 0;
    pdoRecord.clear();
    eepromResult.clear();
    datagramResult.clear();
    objectList = ObjectListMemory{};
    foeBuffer.clear();
    foeReply.clear();
}

Slave *VirtualNetwork::State::slave(uint8_t position)
{
    return started && position < slaves.size() ? &slaves[position] : nullptr;
}

const ImageLayout &VirtualNetwork::State::syncLayout()
{
    if (started)
        computeLayout(slaves, nextLayout);
    else
        nextLayout = ImageLayout{};
    // Any difference counts, even moved offsets with equal totals. The swap keeps the old layout's
    // storage as scratch for the next call.
    if (!(nextLayout == layout)) {
        std::swap(layout, nextLayout);
        outputs.assign(layout.outBytes(), 0);
        inputs.assign(layout.inBytes(), 0);
        fifo.clear();
    }
    return layout;
}

void VirtualNetwork::State::cycle()
{
    syncLayout();
    if (!started)
        return;
    ++cycles;
    // A damaged frame costs the whole cycle: no slave is stepped and inputs keeps its previous
    // content.
    if (lineErrors > 0) {
        --lineErrors;
        ++crcErrors;
        return;
    }
    // Outputs reach all present slaves before any is stepped. An absent slave is still stepped but
    // leaves its input bits as they were, and wkcErrors rises by one however many are absent.
    bool allAnswered = true;
    for (std::size_t i = 0; i < slaves.size(); ++i) {
        if (slaves[i].present())
            slaves[i].applyOutputs(outputs, layout.outOffset[i]);
        else
            allAnswered = false;
    }
    for (Slave &s : slaves) {
        driveServiceControl(s);
        s.cycle();
    }
    for (std::size_t i = 0; i < slaves.size(); ++i)
        if (slaves[i].present())
            slaves[i].produceInputs(inputs, layout.inOffset[i]);
    if (!allAnswered)
        ++wkcErrors;
}

void VirtualNetwork::State::chipCycle()
{
    // Must precede the pop: a new layout empties the FIFO and resizes outputs. With no image
    // waiting, the last outputs are used again.
    syncLayout();
    if (fifo.running)
        if (auto next = fifo.popOutput())
            outputs = std::move(*next);
    cycle();
    if (fifo.running && started)
        fifo.pushInput(inputs);
}

void VirtualNetwork::State::advance() { dc.advance(slaves, clockNs()); }

uint8_t VirtualNetwork::State::lowestState() const
{
    // 0 stands for no slave seen yet and is the result without slaves. The error flag may come
    // from a different slave than the lowest state.
    uint8_t lowest = 0;
    bool flagged = false;
    for (const Slave &s : slaves) {
        if (lowest == 0 || alRank(s.al().state) < alRank(lowest))
            lowest = s.al().state;
        flagged = flagged || s.al().error;
    }
    return static_cast<uint8_t>(lowest | (flagged ? al::kError : 0));
}

void VirtualNetwork::State::status(ChipEnvironment &e) const
{
    // The test for slaves matters because all_of() is true for an empty list.
    const bool up = started && !slaves.empty();
    e.netUp = up;
    e.slavesAlive = up && std::all_of(slaves.begin(), slaves.end(), [](const Slave &s) { return s.present(); });
    e.dcStable = up && dc.stable();
    e.replyNotEvaluated = !(up && fifo.running);
    e.ecState = up ? lowestState() : 0;
    e.crcErrCnt = crcErrors;
    e.wkcErrCnt = wkcErrors;
    e.rxFifoCnt = static_cast<uint8_t>(fifo.outputs.size());
    e.txFifoCnt = static_cast<uint8_t>(fifo.inputs.size());
}

} // namespace kyt::sim
