/// @file
/// KytFWU: reprograms the KYT-ZQ chip's firmware through the chip's boot
/// loader, over the USB bridge (HID) or the PCIe bridge (PCIE). The boot
/// loader keeps two firmware slots and switches to the new one only after the
/// whole image verified, so a failed or broken-off update leaves the old
/// firmware running. fwu/README.md describes the protocol and the image
/// format; kytfwimage builds image files.
///
/// Use one object per update: Open, Program, Close. Open and Close on one
/// thread; Program may run on another while nothing else uses the object.
/// The master library must not use the same bridge meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(_WIN32) && defined(KYTFWU_BUILD)
#define KYTFWU_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(KYTFWU_STATIC)
#define KYTFWU_API __declspec(dllimport)
#elif defined(KYTFWU_BUILD)
#define KYTFWU_API __attribute__((visibility("default")))
#else
#define KYTFWU_API
#endif

namespace kyt::platform {
class HidBackend;
class PcieLink;
} // namespace kyt::platform

namespace kyt::fwu {

class KYTFWU_API Interface {
public:
    Interface(const Interface &) = delete;
    Interface &operator=(const Interface &) = delete;

    /// Starts the chip's boot loader and makes sure it answers. selector -1
    /// takes the first matching device, n >= 0 the n-th.
    /// Non-zero: open. 0: no such device, or its boot loader did not answer
    /// (nothing stays open).
    virtual int32_t Open(uint16_t vendorId, uint16_t productId, int32_t selector) = 0;
    /// Leaves the boot loader: the chip restarts into its active firmware.
    /// Nothing happens when not open.
    virtual void Close() = 0;
    virtual ~Interface();

    /// Programs the image file at path (wide, zero-terminated) into the
    /// inactive slot, verifies it and switches to it. progress (may be null)
    /// is kept at the percentage done, 0 ... 100, stored atomically so that
    /// another thread may read it; 100 only on success.
    ///  1  programmed: the chip runs the new firmware after Close
    ///  0  not open, or the boot loader stopped answering
    /// -1  the file cannot be read
    /// -2  the file is no valid image (header, length or CRC-32 wrong) or
    ///     does not fit a slot; refused before anything is erased
    /// -3  the boot loader refused a step (erase, write, verify or switch)
    /// On any result but 1 the old firmware stays active.
    int32_t Program(const wchar_t *path, uint32_t *progress);

protected:
    Interface();

    /// One transfer of length bytes each way; false when the bridge failed.
    virtual bool Transfer(const uint8_t *tx, uint8_t *rx, std::size_t length) = 0;
    /// Bytes every transfer moves whatever the frame (0: as many as needed),
    /// and the most one transfer can move.
    virtual std::size_t FixedTransfer() const = 0;
    virtual std::size_t MaxTransfer() const = 0;

    /// Asks the boot loader for its parameters; true when it answered.
    bool Probe();
    /// Forgets what Probe learnt (after Close).
    void Forget();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// The USB bridge's boot interface (product 0xB007 on the bridge's vendor
/// 0x16C0): while it is open the bridge holds the chip in its boot loader.
class KYTFWU_API HID final : public Interface {
public:
    HID();
    ~HID() override;
    int32_t Open(uint16_t vendorId, uint16_t productId, int32_t selector) override;
    void Close() override;

protected:
    bool Transfer(const uint8_t *tx, uint8_t *rx, std::size_t length) override;
    std::size_t FixedTransfer() const override;
    std::size_t MaxTransfer() const override;

private:
    kyt::platform::HidBackend *backend_ = nullptr;
    intptr_t handle_ = -1;
};

/// The PCIe bridge (AX99100): the chip is reset with its configuration pin
/// held low, which starts its boot loader. The vendor and product ids are
/// not used; selector -1 or 0 takes the bridge. Open fails while the bridge
/// is open for the master library.
class KYTFWU_API PCIE final : public Interface {
public:
    PCIE();
    ~PCIE() override;
    int32_t Open(uint16_t vendorId, uint16_t productId, int32_t selector) override;
    void Close() override;

protected:
    bool Transfer(const uint8_t *tx, uint8_t *rx, std::size_t length) override;
    std::size_t FixedTransfer() const override;
    std::size_t MaxTransfer() const override;

private:
    void restartChip(bool intoBootLoader);

    kyt::platform::PcieLink *link_ = nullptr;
};

} // namespace kyt::fwu
