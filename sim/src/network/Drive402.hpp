// The behaviour of a CiA 402 servo drive: the device state machine driven
// by the atControlword (0x6040) and shown in the atStatusword (0x6041), and the
// motion of one cycle in the mode that 0x6061 displays.
//
// Units are per cycle: 0x6081 profile velocity bounds the position step of
// profile position (1) and cyclic synchronous position (8) in increments
// per cycle; profile velocity (3) ramps 0x606C towards 0x60FF by at most
// 0x6083 per cycle, cyclic synchronous velocity (9) takes 0x60FF at once;
// both integrate the velocity into 0x6064. Profile torque (4) and cyclic
// synchronous torque (10) show 0x6071 in 0x6077. Profile position takes a
// new set-point on the rising edge of atControlword bit 4 (bit 6: relative)
// and acknowledges it in atStatusword bit 12 while bit 4 stays set. Statusword
// bit 10 (target reached) is set when the position, velocity or torque has
// arrived.
//
// A drive moves only while its slave is in OP and operation is enabled.
// Leaving OP takes an enabled drive (ready to switch on and above) to switch
// on disabled and clears the atControlword, since its outputs are gone.
// Quick stop stops at once and ends in switch on disabled, a fault reaction
// in fault, when the drive next looks at its controlword.
#pragma once

#include "Dictionary.hpp"

#include <array>
#include <cstdint>

namespace kyt::sim::network {

namespace cia402 {
inline constexpr uint16_t kErrorCode = 0x603F;
inline constexpr uint16_t kControlword = 0x6040;
inline constexpr uint16_t kStatusword = 0x6041;
inline constexpr uint16_t kModes = 0x6060;
inline constexpr uint16_t kModesDisplay = 0x6061;
inline constexpr uint16_t kPositionActual = 0x6064;
inline constexpr uint16_t kVelocityActual = 0x606C;
inline constexpr uint16_t kTargetTorque = 0x6071;
inline constexpr uint16_t kTorqueActual = 0x6077;
inline constexpr uint16_t kTargetPosition = 0x607A;
inline constexpr uint16_t kProfileVelocity = 0x6081;
inline constexpr uint16_t kProfileAcceleration = 0x6083;
inline constexpr uint16_t kTargetVelocity = 0x60FF;
inline constexpr uint16_t kSupportedModes = 0x6502;

inline constexpr int8_t kProfilePosition = 1;
inline constexpr int8_t kProfileVelocityMode = 3;
inline constexpr int8_t kProfileTorque = 4;
inline constexpr int8_t kCyclicPosition = 8;
inline constexpr int8_t kCyclicVelocity = 9;
inline constexpr int8_t kCyclicTorque = 10;
} // namespace cia402

class Drive402 {
public:
    enum class State {
        notReadyToSwitchOn,
        switchOnDisabled,
        readyToSwitchOn,
        switchedOn,
        operationEnabled,
        quickStopActive,
        faultReactionActive,
        fault,
    };

    // Power-on: switch on disabled, atStatusword written.
    explicit Drive402(Dictionary &od);

    State state() const { return state_; }
    // Takes the atControlword as it stands (written by PDO or SDO).
    void evaluate(Dictionary &od);
    // One cycle: the atControlword, then the motion when moving is allowed.
    void step(Dictionary &od, bool slaveInOp);
    void leaveOp(Dictionary &od);
    // A drive error: fault reaction, then fault, with the code in 0x603F.
    void raiseFault(Dictionary &od, uint16_t errorCode);

private:
    // The objects a drive uses, looked up once (see Slot).
    enum Obj { atControlword, atStatusword, atErrorCode, atModes, atModesDisplay, atPositionActual, atVelocityActual,
               atTorqueActual, atTargetTorque, atTargetPosition, atProfileVelocity, atProfileAcceleration, atTargetVelocity,
               atCount };

    void transition(uint16_t controlword);
    void move(Dictionary &od);
    void publish(Dictionary &od) const;

    std::array<Slot, atCount> slots_{};

    State state_ = State::switchOnDisabled;
    uint16_t lastControlword_ = 0;
    bool setPointAcknowledged_ = false;
    bool targetReached_ = false;
    int64_t profileTarget_ = 0; // latched set-point of profile position
};

} // namespace kyt::sim::network
