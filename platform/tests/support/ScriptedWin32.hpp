// Scripted Windows calls under the Windows transports: a HID and device-setup
// system with a list of attached HID interfaces, and an AX99100 driver whose
// device objects answer control codes. Both record every call, in order.
#pragma once

#include "DeviceControl.hpp"
#include "usb/WinHidCalls.hpp"

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kyt::testing {

// Stands in for the Windows HID, device-setup and file calls and for the AX99100 driver's control
// codes, so that transport code runs against data a test sets up. An interface's index travels
// from SetupDiEnumDeviceInterfaces to the detail call, which yields the path that CreateFileW
// turns into a handle. WriteFile and ReadFile only start a transfer; GetOverlappedResult then
// delivers its byte count and data, unless CancelIo dropped it. The driver class works without
// that pending stage: its control answers at once, from a register function, a memory map and a
// canned answer.
struct HidInterface {
    std::u16string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool opens = true;     // CreateFileW succeeds
    bool attributes = true; // HidD_GetAttributes succeeds
};

// Keeps state for one transfer at a time: the file handle and Overlapped passed in are not used to
// tell transfers apart, so a second WriteFile or ReadFile replaces the pending byte count of the
// first.
class ScriptedHidCalls final : public platform::win::HidCalls {
public:
    using Handle = platform::win::Handle;

    // Open handles are kept as indexes into this list, so entries must not be removed or reordered
    // while a handle is open.
    std::vector<HidInterface> interfaces;
    std::vector<std::string> calls; // one line per call

    // What the next waits return, in order; then the event of the transfer.
    std::deque<uint32_t> waits;
    bool writeFails = false;  // WriteFile fails at once (not pending)
    bool readFails = false;
    uint32_t failError = 1167; // ERROR_DEVICE_NOT_CONNECTED, for a failing transfer
    std::vector<uint8_t> inputReport = std::vector<uint8_t>(1025, 0);
    std::vector<std::vector<uint8_t>> written; // each output report
    // Every event handle created, in order, so a test can tell which event a recorded WriteFile,
    // ReadFile or wait used.
    std::vector<Handle> events;

    void HidD_GetHidGuid(platform::win::Guid &guid) override
    {
        guid.data1 = 0x4D1E55B2; // the HID class
        calls.push_back("HidD_GetHidGuid");
    }
    bool HidD_GetAttributes(Handle device, platform::win::HidAttributes &a) override
    {
        const HidInterface *i = byHandle(device);
        calls.push_back("HidD_GetAttributes");
        // A handle that was closed, or that belongs to an event, has no entry in open_ and fails
        // here like an interface scripted without attributes.
        if (!i || !i->attributes)
            return false;
        a.vendorId = i->vendorId;
        a.productId = i->productId;
        return true;
    }
    Handle SetupDiGetClassDevsW(const platform::win::Guid &guid, uint32_t flags) override
    {
        calls.push_back("SetupDiGetClassDevsW " + hex(guid.data1) + " flags " + hex(flags));
        return kSet;
    }
    bool SetupDiEnumDeviceInterfaces(Handle, const platform::win::Guid &, uint32_t index,
                                     platform::win::InterfaceData &data) override
    {
        calls.push_back("SetupDiEnumDeviceInterfaces " + std::to_string(index));
        // Running past the last interface is what ends the caller's enumeration; with an empty
        // list index 0 already fails.
        if (index >= interfaces.size())
            return false;
        // The index is stored in the caller's opaque structure, and the detail call reads it back
        // from there, so the same InterfaceData must be passed on unchanged.
        std::memcpy(data.os, &index, sizeof index);
        return true;
    }
    bool SetupDiGetDeviceInterfaceDetailW(Handle, platform::win::InterfaceData &data, void *detail, uint32_t size,
                                          uint32_t *required) override
    {
        uint32_t index = 0;
        std::memcpy(&index, data.os, sizeof index);
        const std::u16string &path = interfaces.at(index).path;
        // Four bytes of cbSize, then the path in 16-bit units with its terminator: a path of 10
        // characters needs 4 + 11 * 2 = 26 bytes.
        const uint32_t need = 4 + static_cast<uint32_t>((path.size() + 1) * 2);
        calls.push_back("SetupDiGetDeviceInterfaceDetailW " + std::to_string(size));
        if (required)
            *required = need;
        // Supports the usual two calls: the first, with no buffer, fails but has already reported
        // the needed size through required.
        if (!detail || size < need)
            return false;
        uint32_t cbSize = 0;
        std::memcpy(&cbSize, detail, sizeof cbSize);
        // The caller must put 8 in the first four bytes beforehand. That is the structure's size
        // in 64-bit Windows, padding included, although the path itself starts at offset 4.
        if (cbSize != 8)
            return false;
        std::memcpy(static_cast<uint8_t *>(detail) + 4, path.c_str(), (path.size() + 1) * 2);
        return true;
    }
    bool SetupDiDestroyDeviceInfoList(Handle) override
    {
        calls.push_back("SetupDiDestroyDeviceInfoList");
        return true;
    }
    Handle CreateFileW(const char16_t *path, uint32_t access, uint32_t share, uint32_t creation,
                       uint32_t flags) override
    {
        const std::u16string p(path);
        calls.push_back("CreateFileW " + narrow(p) + " access " + hex(access) + " share " + hex(share) +
                        " creation " + std::to_string(creation) + " flags " + hex(flags));
        // Takes the first interface with this path that may be opened. The call is recorded before
        // the search, so failed attempts show up in calls too.
        for (std::size_t i = 0; i < interfaces.size(); ++i)
            if (interfaces[i].path == p && interfaces[i].opens) {
                const Handle h = nextHandle_++;
                open_[h] = i;
                return h;
            }
        return platform::win::kInvalid;
    }
    bool WriteFile(Handle file, const void *data, uint32_t size, platform::win::Overlapped &,
                   Handle event) override
    {
        calls.push_back("WriteFile " + std::to_string(file) + " " + std::to_string(size) + " event " +
                        std::to_string(event));
        // Both outcomes return false, so the caller can tell a started transfer from a failed one
        // only by GetLastError.
        lastError_ = writeFails ? failError : platform::win::kErrorIoPending;
        if (writeFails)
            return false;
        const auto *p = static_cast<const uint8_t *>(data);
        // The bytes are copied when the write starts, so a later cancel does not remove the report
        // from written.
        written.emplace_back(p, p + size);
        pendingBytes_ = size;
        return false; // pending, as on an overlapped handle
    }
    bool ReadFile(Handle file, void *data, uint32_t size, platform::win::Overlapped &, Handle event) override
    {
        calls.push_back("ReadFile " + std::to_string(file) + " " + std::to_string(size) + " event " +
                        std::to_string(event));
        lastError_ = readFails ? failError : platform::win::kErrorIoPending;
        if (readFails)
            return false;
        // Only the address is kept; nothing is copied until GetOverlappedResult, so the caller's
        // buffer must stay alive until then or until CancelIo.
        readInto_ = static_cast<uint8_t *>(data);
        readSize_ = size;
        // A short report gives a short read: 64 scripted bytes against a request for 1025 complete
        // with 64. The count is fixed here, so inputReport must not shrink before the transfer
        // completes.
        pendingBytes_ = static_cast<uint32_t>(std::min<std::size_t>(size, inputReport.size()));
        return false;
    }
    bool GetOverlappedResult(Handle, platform::win::Overlapped &, uint32_t &bytes, bool wait) override
    {
        calls.push_back(std::string("GetOverlappedResult wait ") + (wait ? "1" : "0"));
        // A cancelled transfer reports failure with zero bytes once; clearing the flag lets the
        // next transfer complete normally.
        if (cancelled_) {
            cancelled_ = false;
            bytes = 0;
            return false;
        }
        if (readInto_) {
            std::memcpy(readInto_, inputReport.data(), pendingBytes_);
            readInto_ = nullptr;
        }
        bytes = pendingBytes_;
        return true;
    }
    bool CancelIo(Handle file) override
    {
        calls.push_back("CancelIo " + std::to_string(file));
        cancelled_ = readInto_ != nullptr || pendingBytes_ != 0;
        // Forgetting the buffer guarantees that no later completion writes into memory the caller
        // may have released after the cancel.
        readInto_ = nullptr;
        pendingBytes_ = 0;
        return true;
    }
    bool CloseHandle(Handle h) override
    {
        calls.push_back("CloseHandle " + std::to_string(h));
        // Event handles are never in open_, so closing one changes nothing here and openCount
        // counts interfaces only.
        open_.erase(h);
        return true;
    }
    // Not recorded in calls. Only WriteFile and ReadFile set the value.
    uint32_t GetLastError() override { return lastError_; }
    Handle CreateEventW(bool manualReset, bool initialState) override
    {
        calls.push_back(std::string("CreateEventW manual ") + (manualReset ? "1" : "0") + " initial " +
                        (initialState ? "1" : "0"));
        events.push_back(nextHandle_++);
        return events.back();
    }
    bool ResetEvent(Handle event) override
    {
        calls.push_back("ResetEvent " + std::to_string(event));
        return true;
    }
    uint32_t WaitForMultipleObjects(uint32_t count, const Handle *handles, bool waitAll, uint32_t timeoutMs) override
    {
        std::string line = "WaitForMultipleObjects";
        for (uint32_t i = 0; i < count; ++i)
            line += " " + std::to_string(handles[i]);
        calls.push_back(line + " all " + (waitAll ? "1" : "0") + " timeout " + std::to_string(timeoutMs));
        // The result is the position of the signalled handle, so by default the caller must pass
        // the transfer's event second. A script can push 0 for the first handle or 258 for a
        // Windows time-out.
        if (waits.empty())
            return 1; // the transfer's own event
        const uint32_t w = waits.front();
        waits.pop_front();
        return w;
    }

    // Handles of the interfaces opened and still open, in order.
    std::size_t openCount() const { return open_.size(); }

    // Cuts each 16-bit unit down to a char, which keeps plain ASCII paths readable in calls but
    // not other characters.
    static std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

private:
    static constexpr Handle kSet = 0x5E7;
    static std::string hex(uint32_t v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", v);
        return text;
    }
    const HidInterface *byHandle(Handle h) const
    {
        const auto it = open_.find(h);
        return it == open_.end() ? nullptr : &interfaces[it->second];
    }

    // Files and events draw from this one counter, so no two handles are equal and the numbers in
    // calls depend on the order of creation.
    Handle nextHandle_ = 100;
    std::map<Handle, std::size_t> open_;
    uint8_t *readInto_ = nullptr;
    uint32_t readSize_ = 0;
    uint32_t pendingBytes_ = 0;
    bool cancelled_ = false;
    uint32_t lastError_ = 0;
};

// One control call of the Windows driver as the transport made it.
struct IoCall {
    uint32_t code = 0;
    std::vector<uint8_t> in; // the input bytes (only their first 8 for a staging block)
    uint32_t inSize = 0;
    uint32_t outSize = 0;
    bool operator==(const IoCall &) const = default;
};

// The AX99100's Windows driver: device objects that open, registers that
// answer reads through a script.
class ScriptedAx99100Driver final : public platform::DeviceControl {
public:
    std::vector<std::string> present{"\\\\.\\AX99100SpiDevice0"};
    std::vector<std::string> openAttempts;
    std::vector<IoCall> calls;
    std::vector<std::string> closed;
    // Value of an SPI register read; by default 0x14 reads 1 and 0x13 reads 0.
    std::function<uint8_t(uint8_t)> readRegister = [](uint8_t reg) { return uint8_t(reg == 0x14 ? 1 : 0); };
    // Reading an address that was never set adds it with the value 0.
    std::map<uint32_t, uint32_t> memory; // (space << 16 | offset) -> value
    bool fail = false;
    std::vector<uint8_t> chipAnswer; // what RX_FETCH returns after the length word

    Handle open(const std::string &path) override
    {
        openAttempts.push_back(path);
        // Every path listed in present yields the same handle, 7, the only one control accepts.
        for (const std::string &p : present)
            if (p == path)
                return 7;
        return kInvalid;
    }
    bool control(Handle h, unsigned long request, void *arg) override
    {
        auto &b = *static_cast<platform::DeviceIoBuffers *>(arg);
        IoCall call{static_cast<uint32_t>(request), {}, b.inSize, b.outSize};
        const auto *in = static_cast<const uint8_t *>(b.in);
        // Keeps at most 12 bytes, enough for the three words of MEM_SET32, while inSize holds the
        // full length: a 1000-byte input is recorded as 12 bytes with inSize 1000.
        call.in.assign(in, in + std::min<uint32_t>(b.inSize, 12));
        calls.push_back(call);
        // Comes after the recording, so refused calls are still seen in calls.
        if (h != 7 || fail)
            return false;
        switch (request) {
        case 0x22202C: // SPI_REG_GET
            *static_cast<uint8_t *>(b.out) = readRegister(in[0]);
            return true;
        case 0x222040: // MEM_GET32
            put(b.out, memory[key(in)]);
            return true;
        case 0x22203C: // MEM_SET32
            memory[key(in)] = get(in + 8);
            return true;
        case 0x222058: { // RX_FETCH
            auto *out = static_cast<uint8_t *>(b.out);
            // Copies whichever is shorter, the answer or the room after the length word, and
            // leaves that word untouched. The output must hold at least 4 bytes, because outSize -
            // 4 is unsigned and would wrap.
            std::memcpy(out + 4, chipAnswer.data(), std::min<std::size_t>(chipAnswer.size(), b.outSize - 4));
            return true;
        }
        // Other codes succeed without touching the output; their only trace is the entry in calls.
        default:
            return true;
        }
    }
    void close(Handle h) override { closed.push_back(std::to_string(h)); }

    // Little-endian whatever the host: bytes 78 56 34 12 give 0x12345678. put is the inverse.
    static uint32_t get(const uint8_t *p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
    static void put(void *out, uint32_t v)
    {
        auto *p = static_cast<uint8_t *>(out);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The input starts with the space word, then the offset word: space 5 and offset 0x3C give
    // 0x5003C. Offsets must stay below 0x10000, or they run into the space bits.
    static uint32_t key(const uint8_t *in) { return get(in) << 16 | get(in + 4); }
};

} // namespace kyt::testing
