// Scripted fakes of the native SPI path: a spidev node (its ioctls as the
// kernel takes them) and a GPIO chip's lines, with a record of every call.
#pragma once

#include "DeviceControl.hpp"
#include "GpioLines.hpp"
#include "KytPlatformSeams.hpp"

#include <linux/spi/spidev.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kyt::testing {

// Stands in for the spidev driver while it exists and restores the previous control when
// destroyed. It models one open node: open() sets the current handle, control() applies settings
// and transfers to it, and close() ends it.
class FakeSpidev final : public platform::SpidevControl {
public:
    FakeSpidev() { previous_ = platform::installSpidevControl(this); }
    ~FakeSpidev() override { platform::installSpidevControl(previous_); }
    FakeSpidev(const FakeSpidev &) = delete;
    FakeSpidev &operator=(const FakeSpidev &) = delete;

    // One transfer as it was passed in, with its own speed and word size, which can differ from
    // the node-wide settings kept in speedHz and bits.
    struct Message {
        std::vector<uint8_t> tx;
        uint32_t speedHz = 0;
        uint8_t bitsPerWord = 0;
        uint8_t csChange = 0;
        uint16_t delayUs = 0;
    };

    Handle open(const std::string &path) override
    {
        openAttempts.push_back(path);
        if (!present.count(path)) {
            errno = ENOENT;
            return kInvalid;
        }
        // Every successful open gives the same number, so a second open does not create a separate
        // handle and one close ends both.
        openHandle = 5;
        return openHandle;
    }

    bool control(Handle h, unsigned long request, void *arg) override
    {
        // Recorded before the checks, so requests also lists those that were refused or scripted
        // to fail.
        requests.push_back(request);
        if (h != openHandle || failing.count(request))
            return false;
        // The argument's width depends on the request: one byte for mode and word size, 32 bits
        // for speed. Reading the wrong width would take in neighbouring memory.
        if (request == SPI_IOC_WR_MODE)
            mode = *static_cast<uint8_t *>(arg);
        else if (request == SPI_IOC_WR_BITS_PER_WORD)
            bits = *static_cast<uint8_t *>(arg);
        else if (request == SPI_IOC_WR_MAX_SPEED_HZ)
            speedHz = *static_cast<uint32_t *>(arg);
        else if (request == SPI_IOC_MESSAGE(1)) {
            const auto *t = static_cast<spi_ioc_transfer *>(arg);
            // spi_ioc_transfer carries buffer addresses as 64-bit integers, so they go through
            // uintptr_t to become pointers again.
            const auto *tx = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(t->tx_buf));
            auto *rx = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(t->rx_buf));
            // The sent bytes are copied before rx is filled; with one buffer used for both
            // directions, the reverse order would record the answer instead. The request number
            // encodes the size of the transfer array, so only single-transfer messages reach this
            // branch.
            messages.push_back({std::vector<uint8_t>(tx, tx + t->len), t->speed_hz, t->bits_per_word, t->cs_change,
                                t->delay_usecs});
            // The pattern restarts with each message: with the default seed, bytes 0, 1 and 2 are
            // 0x20, 0x21 and 0x22, wrapping after 0xFF.
            for (uint32_t i = 0; i < t->len; ++i)
                rx[i] = static_cast<uint8_t>(rxSeed + i);
        } else
            return false;
        return true;
    }

    void close(Handle h) override
    {
        closed.push_back(h);
        if (h == openHandle)
            openHandle = kInvalid;
    }

    // Only reports the limit; control() does not compare len with it, so a test on splitting has
    // to look at the tx sizes in messages.
    uint32_t bufferSize() override { return bufsiz; }

    std::set<std::string> present{"/dev/spidev1.0"};
    std::set<unsigned long> failing;
    uint32_t bufsiz = 4096;
    uint8_t rxSeed = 0x20;

    std::vector<std::string> openAttempts;
    std::vector<unsigned long> requests;
    std::vector<Message> messages;
    std::vector<Handle> closed;
    Handle openHandle = kInvalid;
    // -1 means not set yet, which keeps an explicit mode 0 distinguishable.
    int mode = -1;
    int bits = -1;
    uint32_t speedHz = 0;

private:
    platform::SpidevControl *previous_ = nullptr;
};

// Models one chip whose lines must be taken as input or output before they can be read or driven.
// Opening and closing both drop the taken lines, while the scripted inputLevels and refused sets
// stay.
class FakeGpio final : public platform::GpioLines {
public:
    FakeGpio() { previous_ = platform::installGpioLines(this); }
    ~FakeGpio() override { platform::installGpioLines(previous_); }
    FakeGpio(const FakeGpio &) = delete;
    FakeGpio &operator=(const FakeGpio &) = delete;

    struct Line {
        bool taken = false;
        bool output = false;
        int level = 0; // driven level of an output
    };

    Handle openChip(const std::string &name) override
    {
        openedChips.push_back(name);
        if (!chips.count(name))
            return kInvalid;
        // Runs only for a known name, so a failed open leaves the current chip and its lines as
        // they were.
        lines.clear();
        chip = 3;
        return chip;
    }
    bool setInput(Handle h, unsigned offset) override
    {
        if (h != chip || refused.count(offset))
            return false;
        // Taking a line again replaces its state, so an output turned into an input forgets its
        // driven level.
        lines[offset] = {true, false, 0};
        return true;
    }
    bool setOutput(Handle h, unsigned offset, int level) override
    {
        if (h != chip || refused.count(offset))
            return false;
        lines[offset] = {true, true, level};
        return true;
    }
    int get(Handle h, unsigned offset) override
    {
        // The lookup adds an untaken entry for an unknown offset, so test code should check taken
        // rather than whether lines contains the offset.
        if (h != chip || !lines[offset].taken)
            return -1;
        // An output reads back its driven level; an input reads its scripted one, or 0 if none was
        // set.
        return lines[offset].output ? lines[offset].level : inputLevels[offset];
    }
    bool set(Handle h, unsigned offset, int level) override
    {
        // Driving a line that was taken as an input fails and changes no level.
        if (h != chip || !lines[offset].taken || !lines[offset].output)
            return false;
        lines[offset].level = level;
        return true;
    }
    void closeChip(Handle h) override
    {
        // Each close is recorded, but only the current chip's handle releases the lines.
        closedChips.push_back(h);
        if (h == chip) {
            chip = kInvalid;
            lines.clear();
        }
    }

    std::set<std::string> chips{"gpiochip0"};
    std::set<unsigned> refused;           // lines that cannot be taken
    std::map<unsigned, int> inputLevels; // what input lines read
    std::map<unsigned, Line> lines;
    std::vector<std::string> openedChips;
    std::vector<Handle> closedChips;
    Handle chip = kInvalid;

private:
    platform::GpioLines *previous_ = nullptr;
};

} // namespace kyt::testing
