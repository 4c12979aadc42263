// The virtual EtherCAT network behind a virtual chip: the slaves of a
// NetworkDescription with their AL state machines, CoE dictionaries, process
// data and behaviour, and the chip's network commands that reach them.
// install() registers the handlers and the status provider; the members
// below let a test look at the network, inject faults and read what the chip
// was told.
//
// Bring-up. 0x01 (network start) scans the line: after a few busy polls the
// network is up with every slave that answers taken to PREOP (INIT first if
// it was higher); the DC record, the init mode (u8Param) and u16Reserve are
// logged. Slave positions are those of the description. Without slaves the
// start succeeds and the network stays down.
//
// Status in every reply: u8Status bit 4 (net up) once started with at least
// one slave, bit 6 (slaves alive) while every slave answers, bit 2 (DC
// stable) once DC runs (a network start or DC sync with a non-zero
// activation word, or 0x03) and every DC slave has settled on the reference
// clock (network/DistributedClocks.hpp), bit 5 while the FIFOs are not running (the
// advanced FIFO exchange leaves such replies unevaluated); u8EcState the
// lowest AL state with 0x10 when any slave has its error flag (0 before the
// start); the CRC and WKC error counters and the two FIFO fill counts.
//
// Completed commands: a state request, SDO, PDO configuration, sync
// manager, FMMU, map, DC, reconfiguration and FIFO command takes effect when
// it is executed and stays busy for a few polls; a refusal makes the status
// poll that ends the wait carry u8ErrorStatus bit 3. Malformed requests (an
// unknown slave, a short payload, an unknown sub-code) answer at once with
// the command-error bit 7.
//
// AL states: see network/AlState.hpp for the transitions and codes; a
// request for slave 0xFF goes to every slave and fails if any refuses.
// Entering SAFEOP needs a valid PDO assignment and, where a process-data
// size was told to the chip (sync manager 2/3 length, direct assignment),
// that size in bytes must equal the mapped one (else 0x001D outputs,
// 0x001E inputs). State get 0xFF: the lowest state, 0x10 if any is flagged.
//
// Slave information (0x0F, u8Data0 = code): 0 vendor, 1 product, 2 revision
// (u32); 3 name with its zero; 4 auto-increment position (u16, 0 - position);
// 5 configured station address (u16; the start sets 0x1001 + position);
// 6 AL state (u16);
// 7 AL status code (u16); 8 / 9 output / input bytes (u16, the slave's part
// rounded up); 40 mailbox protocols (u16). Other codes: command error.
//
// SDO (0x0A request, 0x0B get): the rules of network/Sdo.hpp; the get
// returns the last read's data (u16Size = length, 0 after a failure).
// PDO configuration: 0x07 applies a record to the slave as the SDO
// downloads of a PDO download would (same rules, all or nothing; a slave
// without CoE refuses), 0x08 prepares the record of the slave's current
// assignment and mapping for 0x09 (a slave without CoE: its fixed PDOs).
//
// Process image: per direction, the mapped entries of all slaves packed bit
// by bit from bit 0, in bus, assignment and mapping order; a slave with a
// told size takes that many bits instead. Sizes (0x13, info 8/9) follow
// every change of assignment, mapping or told size; a change of layout
// zeroes both images and empties the FIFOs.
//
// Cycles. One cycle per 0x06, per 0x05 and per runCycles step: the output
// image goes to every slave in OP, the slaves act (drives, I/O mirrors),
// slaves in SAFEOP and OP sample their inputs. A dropped slave counts one
// WKC error per cycle and keeps its old input bits; an injected line error
// loses one cycle's frame (CRC error counted, nothing exchanged).
// 0x06: the payload (u16Size bytes, cut at the image size) becomes the
// output image; the reply carries the input image after the cycle.
//
// FIFOs (0x05, advanced and plain). Depths (0x34 input side, 0x36 output
// side, 1..64, default 16) empty their FIFO; 0x42 empties both and starts
// them; 0x12 starts (u8Param 1) or stops (0) them; 0x33 empties both
// (u8Param 0), the output side (1) or the input side (2). The network start
// stops and empties them. While stopped, 0x05 does nothing and answers
// u8Return 0x80 with u8Status bit 5. While running, 0x05 with u8Param =
// count and u8Data0 = flags:
//   bit 0 pushes the count output images of the payload (count x output
//   image bytes; another size, or more than fit, pushes nothing and sets
//   u8ErrorStatus bit 5); bit 2 without bit 0 makes the last supplied image
//   the output image at once;
//   then one cycle: the oldest waiting output image (if any) becomes the
//   output image, and the input image after it joins the input FIFO (a full
//   one drops its oldest and sets bit 5);
//   bit 1 takes up to max(count, 1) input images, oldest first, into the
//   reply.
// u8Return: bit 1 input images in the payload, bit 0 = flags bit 0 when the
// push was taken, bit 7 no input images in the payload.
//
// Configuration that only configures is logged (configLog()): cycle time,
// DC records, sync managers, FMMUs, direct assignment, init mode, LRW,
// interrupt enables, WKC limit, FIFO configuration. WKC limit get (0x83)
// answers the limit in u8Return of the poll that ends its wait; interrupt
// get (0x3B) replies the 6 bytes last set and the mode in u8Return.
//
// Slave services, each documented where it is served (sim/src/network/):
// the object-dictionary list memory (0x4D, 0x4E; ObjectList.hpp), FoE with
// the chip's file buffer, per-slave file stores and firmware versions
// (0x8B, 0x8C; Foe.cpp), SII EEPROM images and their word access (0x26,
// 0x27; SiiImage.hpp, Eeprom.cpp), datagrams on the ESC registers (0x89,
// 0x8A; Datagram.cpp) and the chip's CiA 402 service (0x1A-0x1D;
// DriveService.cpp).
//
// The chip's restart does not reach the network; reset() does.
// Handlers run under the chip's lock and take only this object's lock; the
// test members take only that.
#pragma once

#include "kyt/sim/NetworkDescription.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kyt::sim {

class VirtualChip;

// A slave's distributed clock as the network has it now.
struct DcView {
    bool present = false;   // the slave has a DC unit
    bool reference = false; // it is the reference clock
    bool stable = false;    // the chip's DC-stable status
    double differenceNs = 0; // its system time minus the reference clock's
    bool sync0 = false;     // SYNC0 pulses
    uint32_t sync0CycleNs = 0;
};

// The 16-byte DC sync record as the chip received it.
struct DcRecord {
    uint8_t slave = 0;
    uint8_t tag = 0;
    uint16_t activation = 0;
    uint32_t cycleNs = 0;
    uint32_t secondCycleNs = 0;
    uint32_t shiftNs = 0;
};

struct SyncManagerConfig {
    uint8_t slave = 0;
    uint8_t syncManager = 0;
    uint16_t startAddress = 0;
    uint16_t length = 0;
    uint8_t control = 0;
    uint8_t enable = 0;
};

struct FmmuConfig {
    uint8_t slave = 0;
    std::array<uint8_t, 4> values{};
};

// One 0x52 frame: step 0 with data 1 = 0 (output bits) or 1 (input bits),
// or step 1 applying `value`.
struct DirectAssignStep {
    uint8_t param = 0;
    uint8_t slave = 0;
    uint8_t selector = 0;
    uint16_t bits = 0;
};

struct InterruptEnable {
    uint32_t mask = 0;
    uint8_t valueA = 0;
    uint8_t valueB = 0;
    uint8_t mode = 0;
};

// What the chip was told, in order of arrival where there is an order.
struct NetworkConfigLog {
    unsigned networkStarts = 0;
    std::optional<uint8_t> initMode;
    std::optional<uint16_t> initReserve;
    std::optional<DcRecord> initDc;
    std::vector<DcRecord> dcSync;
    unsigned dcOperations = 0; // 0x03
    unsigned reconfigurations = 0; // 0x02
    unsigned mapBuilds = 0; // 0x49
    std::optional<uint32_t> cycleTime; // 0x0E payload
    std::vector<SyncManagerConfig> syncManagers;
    std::vector<FmmuConfig> fmmus;
    std::vector<DirectAssignStep> directAssign;
    std::optional<bool> lrw;
    std::optional<InterruptEnable> interrupts;
    std::optional<uint8_t> wkcLimit;
    std::optional<std::array<uint8_t, 3>> fifoConfig; // A (data 3), B (data 0), C (data 1)
};

struct FifoStatus {
    bool running = false;
    uint8_t outputDepth = 0; // receive FIFO (0x36)
    uint8_t inputDepth = 0;  // transmit FIFO (0x34)
    uint8_t outputsWaiting = 0;
    uint8_t inputsWaiting = 0;
};

// Where a slave's process data sit in the two images.
struct ImagePlace {
    uint32_t outputBitOffset = 0;
    uint32_t outputBits = 0;
    uint32_t inputBitOffset = 0;
    uint32_t inputBits = 0;
};

class VirtualNetwork {
public:
    static constexpr uint8_t kMaxFifoDepth = 64;
    static constexpr uint16_t kDropOutCode = 0x001B; // sync manager watchdog

    explicit VirtualNetwork(NetworkDescription description = builtInNetwork());
    ~VirtualNetwork();
    VirtualNetwork(const VirtualNetwork &) = delete;
    VirtualNetwork &operator=(const VirtualNetwork &) = delete;

    // Registers the network commands (replacing any those codes had) and
    // the status provider.
    void install(VirtualChip &chip);
    // Power-on: network down, slaves as described, log and FIFOs empty.
    void reset();

    bool up() const;
    std::size_t slaveCount() const; // as described
    uint8_t alState(uint16_t position) const;        // with 0x10 when flagged
    uint16_t alStatusCode(uint16_t position) const;
    // The entry's bytes, empty when it does not exist; no access rules.
    std::vector<uint8_t> objectValue(uint16_t position, uint16_t index, uint8_t subindex) const;
    bool setObjectValue(uint16_t position, uint16_t index, uint8_t subindex, const std::vector<uint8_t> &value);
    uint32_t lastSdoAbort() const; // 0 after a success or a request no slave answered

    uint16_t outputBytes() const;
    uint16_t inputBytes() const;
    ImagePlace place(uint16_t position) const;
    std::vector<uint8_t> outputImage() const;
    std::vector<uint8_t> inputImage() const;
    FifoStatus fifo() const;
    uint64_t cycles() const;
    // Cycles the chip runs at its own pace (FIFO aware).
    void runCycles(unsigned count);

    NetworkConfigLog configLog() const;
    std::vector<uint16_t> siiImage(uint16_t position) const;
    // A file in the slave's FoE store.
    std::optional<std::vector<uint8_t>> file(uint16_t position, const std::string &name) const;

    // Faults. A dropped slave stops answering: each cycle counts a WKC
    // error, the slaves-alive bit clears, requests to it fail, and it falls
    // to INIT with the error flag and the code. Restored, it answers again
    // from INIT, still flagged until acknowledged.
    void dropSlave(uint16_t position, uint16_t alStatusCode = kDropOutCode);
    void restoreSlave(uint16_t position);
    // The next `count` cycles lose their frame on the line.
    void injectLineErrors(unsigned count);
    // The network's clock in nanoseconds (a steady clock by default), so a
    // test moves the distributed clocks' time itself; resets the network.
    void setClock(std::function<uint64_t()> nowNs);
    DcView dc(uint16_t position) const;
    // One fault command as a line of the KYT_SIM_CONTROL file ("crc 2 A 5",
    // "link 1 B down", "power 3 off", "drift 1 800"); empty when carried
    // out, else why not.
    std::string control(const std::string &line);
    // A drive error: the drive's 402 state machine goes to fault with the
    // code in 0x603F. false for a slave that is no drive.
    bool injectDriveFault(uint16_t position, uint16_t errorCode);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace kyt::sim
