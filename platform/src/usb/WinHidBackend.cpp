#include "WinHidBackend.hpp"

#include "kyt/common/Utf8.hpp"

#include <cstring>
#include <new>

namespace kyt::platform {

std::string utf8FromUtf16(const char16_t *text)
{
    std::string out;
    for (const char16_t *p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t{p[1]} - 0xDC00);
            ++p;
        }
        kyt::common::appendUtf8(out, c);
    }
    return out;
}

std::u16string utf16FromUtf8(const std::string &text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

WinHidBackend::WinHidBackend(win::HidCalls &calls)
    : calls_(calls), readEvent_(calls.CreateEventW(true, false)), writeEvent_(calls.CreateEventW(true, false)),
      abortEvent_(calls.CreateEventW(true, false))
{
}

WinHidBackend::~WinHidBackend()
{
    for (const win::Handle event : {readEvent_, writeEvent_, abortEvent_})
        if (event != 0 && event != win::kInvalid)
            calls_.CloseHandle(event);
}

bool WinHidBackend::enumerate(std::vector<HidDeviceInfo> &out)
{
    out.clear();
    win::Guid guid;
    calls_.HidD_GetHidGuid(guid);
    const win::Handle set = calls_.SetupDiGetClassDevsW(guid, win::kDigcfPresent | win::kDigcfDeviceInterface);
    if (set == win::kInvalid)
        return false;
    bool ok = true;
    for (uint32_t index = 0;; ++index) {
        win::InterfaceData data;
        if (!calls_.SetupDiEnumDeviceInterfaces(set, guid, index, data))
            break;
        uint32_t required = 0;
        calls_.SetupDiGetDeviceInterfaceDetailW(set, data, nullptr, 0, &required);
        // A record too small for even an empty path is as good as none.
        if (required < win::kDetailPathOffset + sizeof(char16_t))
            continue;
        // The path is copied whole, however long: a fixed buffer would cut
        // a long one and open another device or none.
        std::u16string path;
        {
            auto *const raw = static_cast<uint8_t *>(::operator new(required, std::nothrow));
            if (!raw) {
                ok = false;
                break;
            }
            std::memset(raw, 0, required);
            const uint32_t cbSize = win::kDetailCbSize;
            std::memcpy(raw, &cbSize, sizeof cbSize);
            const bool fetched = calls_.SetupDiGetDeviceInterfaceDetailW(set, data, raw, required, nullptr);
            if (fetched) {
                const std::size_t units = (required - win::kDetailPathOffset) / sizeof(char16_t);
                for (std::size_t i = 0; i < units; ++i) {
                    char16_t c;
                    std::memcpy(&c, raw + win::kDetailPathOffset + i * sizeof c, sizeof c);
                    if (c == 0)
                        break;
                    path += c;
                }
            }
            ::operator delete(raw);
            if (!fetched || path.empty())
                continue;
        }
        const win::Handle probe =
            calls_.CreateFileW(path.c_str(), 0, win::kFileShareRead | win::kFileShareWrite, win::kOpenExisting, 0);
        if (probe == win::kInvalid)
            continue;
        win::HidAttributes attributes;
        const bool read = calls_.HidD_GetAttributes(probe, attributes);
        calls_.CloseHandle(probe);
        if (!read)
            continue;
        try {
            out.push_back({utf8FromUtf16(path.c_str()), attributes.vendorId, attributes.productId});
        } catch (const std::bad_alloc &) {
            ok = false;
            break;
        }
    }
    calls_.SetupDiDestroyDeviceInfoList(set);
    if (!ok)
        out.clear();
    return ok;
}

// Opened for overlapped I/O, so that the completion wait bounds every
// report, a read from a bridge that never answers included.
HidBackend::Handle WinHidBackend::openWith(const std::string &path, uint32_t access)
{
    const std::u16string wide = utf16FromUtf8(path);
    const win::Handle h = calls_.CreateFileW(wide.c_str(), access, win::kFileShareRead | win::kFileShareWrite,
                                             win::kOpenExisting, win::kFileFlagOverlapped);
    return h == win::kInvalid ? kInvalid : h;
}

HidBackend::Handle WinHidBackend::open(const std::string &path)
{
    return openWith(path, win::kGenericRead | win::kGenericWrite);
}

HidBackend::Handle WinHidBackend::openForReading(const std::string &path) { return openWith(path, win::kGenericRead); }

HidBackend::Handle WinHidBackend::openForWriting(const std::string &path) { return openWith(path, win::kGenericWrite); }

int WinHidBackend::complete(Handle h, win::Overlapped &overlapped, win::Handle event, int timeoutMs)
{
    const win::Handle events[2] = {abortEvent_, event};
    const uint32_t waited = calls_.WaitForMultipleObjects(2, events, false, static_cast<uint32_t>(timeoutMs));
    uint32_t bytes = 0;
    if (waited == win::kWaitObject0 + 1) {
        calls_.ResetEvent(event);
        return calls_.GetOverlappedResult(h, overlapped, bytes, true) ? static_cast<int>(bytes) : -1;
    }
    if (waited == win::kWaitObject0)
        calls_.ResetEvent(abortEvent_);
    // Given up: the transfer must be over before its record and buffer go
    // out of use, or the system would write into them later.
    calls_.CancelIo(h);
    calls_.GetOverlappedResult(h, overlapped, bytes, true);
    calls_.ResetEvent(event);
    return -1;
}

int WinHidBackend::write(Handle h, const uint8_t *report, std::size_t length, int timeoutMs)
{
    if (h == kInvalid)
        return -1;
    win::Overlapped overlapped;
    if (!calls_.WriteFile(h, report, static_cast<uint32_t>(length), overlapped, writeEvent_) &&
        calls_.GetLastError() != win::kErrorIoPending)
        return -1;
    return complete(h, overlapped, writeEvent_, timeoutMs);
}

int WinHidBackend::read(Handle h, uint8_t *report, std::size_t capacity, int timeoutMs)
{
    if (h == kInvalid || capacity < 1)
        return -1;
    win::Overlapped overlapped;
    if (!calls_.ReadFile(h, report, static_cast<uint32_t>(capacity), overlapped, readEvent_) &&
        calls_.GetLastError() != win::kErrorIoPending)
        return -1;
    const int got = complete(h, overlapped, readEvent_, timeoutMs);
    return got < 0 ? 0 : got;
}

void WinHidBackend::close(Handle h)
{
    if (h == kInvalid)
        return;
    calls_.CancelIo(h);
    calls_.CloseHandle(h);
}

} // namespace kyt::platform
