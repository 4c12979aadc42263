// The chip's frame engine: takes whole incoming frames, decides whether
// they are commands, resends or noise, dispatches commands to their
// handlers, keeps the asynchronous state and composes outgoing frames.
#pragma once

#include "Faults.hpp"
#include "kyt/sim/Commands.hpp"
#include "kyt/sim/VirtualChip.hpp"
#include "kyt/sim/Wire.hpp"

#include <array>
#include <optional>
#include <span>
#include <utility>

namespace kyt::sim {

class FrameEngine final : public ChipControl {
public:
    explicit FrameEngine(const ChipConfig &config);

    // Power-on defaults; registry, faults, record and environment stay.
    void powerOn();
    uint32_t packSize() const { return uint32_t{dataSize_} + wire::kOverhead; }

    // One complete incoming frame of packSize() bytes.
    void receive(std::span<const uint8_t> frame);
    // The next outgoing frame into out (packSize() bytes, holding the
    // frame clocked out before).
    void compose(std::span<uint8_t> out);
    // A frame asked for a restart; take it once.
    bool restartRequested() const { return restartRequested_; }
    bool takeRestartRequest() { return std::exchange(restartRequested_, false); }

    CommandRegistry &registry() { return registry_; }
    FaultPlan &faults() { return faults_; }
    CommandRecord &record() { return record_; }
    ChipEnvironment &environment() { return environment_; }
    const CommandRecord &record() const { return record_; }
    const ChipEnvironment &environment() const { return environment_; }
    void setStatusProvider(StatusProvider provider) { statusProvider_ = std::move(provider); }
    // The environment as the next reply reports it.
    ChipEnvironment reportedEnvironment() const;

    bool crc32() const { return crc32_; }
    bool asyncBusy() const { return busyPolls_ > 0; }
    bool networkInitSkipped() const { return netInitSkipped_; }

    // ChipControl
    uint16_t dataSize() const override { return dataSize_; }
    bool changeDataSize(uint16_t dataSize) override;
    void setCrc32(bool on) override { crc32_ = on; }
    void restart() override { restartRequested_ = true; }
    std::optional<AsyncOutcome> pollAsync() override;
    void clearAsyncBusy() override;
    void skipNetworkInit() override;
    const FirmwareIdentity &firmware() const override { return firmware_; }

private:
    struct Answer {
        uint8_t idx = 0;
        uint8_t cmd = 0;
        uint8_t ret = 0;
        uint8_t errorBits = 0;
        uint16_t size = 0;
        std::array<uint8_t, wire::kMaxDataSize> payload{};
    };

    Request parse(std::span<const uint8_t> frame) const;
    bool checkWordAccepted(std::span<const uint8_t> frame, uint8_t code) const;
    void execute(const Request &request);
    void answerWithStatus(uint8_t errorBits);
    void finishAsync();
    uint8_t statusByte(const ChipEnvironment &e) const;

    FirmwareIdentity firmware_;
    unsigned startupBusyPolls_;
    CommandRegistry registry_;
    FaultPlan faults_;
    CommandRecord record_;
    ChipEnvironment environment_;
    StatusProvider statusProvider_;

    uint16_t dataSize_ = wire::kDefaultDataSize;
    bool crc32_ = false;
    Answer last_;   // the last executed frame's answer, sent again on a resend
    Answer status_; // the answer to anything that was not executed
    const Answer *pending_ = &status_;
    bool haveLast_ = false;
    std::optional<uint16_t> nextDataSize_;
    bool restartRequested_ = false;

    unsigned busyPolls_ = 0;
    AsyncCompletion completion_;
    AsyncOutcome asyncBase_; // outcome of the running command before its completion
    AsyncOutcome outcome_;   // what status polls report when not busy
    bool startupInit_ = false;
    bool netInitSkipped_ = false;
    uint32_t garbageSeed_ = 0x2545F491u;
};

} // namespace kyt::sim
