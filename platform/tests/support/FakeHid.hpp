// A scripted HID system for the USB transport: a device list, input reports
// to hand out, and a record of every open, write and read.
#pragma once

#include "HidBackend.hpp"
#include "KytPlatformSeams.hpp"

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kyt::testing {

class FakeHid final : public platform::HidBackend {
public:
    FakeHid() { previous_ = platform::installHidBackend(this); }
    ~FakeHid() override { platform::installHidBackend(previous_); }
    FakeHid(const FakeHid &) = delete;
    FakeHid &operator=(const FakeHid &) = delete;

    bool enumerate(std::vector<platform::HidDeviceInfo> &out) override
    {
        ++enumerations;
        if (enumerationFails)
            return false;
        out = devices;
        return true;
    }

    Handle open(const std::string &path) override
    {
        if (unopenable.count(path))
            return kInvalid;
        openedPaths.push_back(path);
        handlePaths.push_back(path);
        const Handle h = static_cast<Handle>(handlePaths.size() - 1);
        openHandles.insert(h);
        return h;
    }

    int write(Handle h, const uint8_t *report, std::size_t length, int timeoutMs) override
    {
        writes.emplace_back(report, report + length);
        writePaths.push_back(pathOf(h));
        timeouts.push_back(timeoutMs);
        return writeResult.value_or(static_cast<int>(length));
    }

    // Hands out the next scripted report (bytes including the ID byte); with
    // none left, nothing arrived in time.
    int read(Handle h, uint8_t *report, std::size_t capacity, int timeoutMs) override
    {
        readPaths.push_back(pathOf(h));
        timeouts.push_back(timeoutMs);
        if (readError)
            return -1;
        if (inputReports.empty())
            return 0;
        std::vector<uint8_t> next = std::move(inputReports.front());
        inputReports.pop_front();
        const std::size_t n = next.size() < capacity ? next.size() : capacity;
        std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n), report);
        return static_cast<int>(n);
    }

    void close(Handle h) override
    {
        if (h != kInvalid)
            openHandles.erase(h);
    }

    // An input report: ID byte 0, then 1024 data bytes starting at first and
    // counting up.
    static std::vector<uint8_t> countingReport(uint8_t first)
    {
        std::vector<uint8_t> r(1025);
        r[0] = 0;
        for (std::size_t i = 1; i < r.size(); ++i)
            r[i] = static_cast<uint8_t>(first + i - 1);
        return r;
    }

    std::vector<platform::HidDeviceInfo> devices;
    bool enumerationFails = false;
    std::set<std::string> unopenable;
    std::optional<int> writeResult; // unset: the whole report was written
    bool readError = false;
    std::deque<std::vector<uint8_t>> inputReports;

    int enumerations = 0;
    std::vector<std::string> openedPaths;
    std::set<Handle> openHandles;
    std::vector<std::vector<uint8_t>> writes;
    std::vector<std::string> writePaths;
    std::vector<std::string> readPaths;
    std::vector<int> timeouts;

private:
    std::string pathOf(Handle h) const
    {
        if (h < 0 || static_cast<std::size_t>(h) >= handlePaths.size() || !openHandles.count(h))
            return "<bad handle>";
        return handlePaths[static_cast<std::size_t>(h)];
    }

    std::vector<std::string> handlePaths;
    platform::HidBackend *previous_ = nullptr;
};

} // namespace kyt::testing
