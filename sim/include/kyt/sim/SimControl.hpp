// KYT_SIM_CONTROL: a file that switches the virtual bridges from outside the
// process, so a user can rehearse a pulled cable and a test can pull it
// without reaching into the program. The first word of the file decides:
// "silent" and the bridges stop answering; "ok", any other word, an empty or
// missing file and they answer again. The file is read at most every 100 ms.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace kyt::sim {

class SimControl {
public:
    static constexpr std::chrono::milliseconds kReadInterval{100};

    // An empty path never silences anything.
    explicit SimControl(std::string path) : path_(std::move(path)) {}
    // The file KYT_SIM_CONTROL names, if any.
    static SimControl fromEnvironment();

    // True while the file says "silent"; reads it again when the last read
    // is at least kReadInterval old. Safe from any thread.
    bool silent();

private:
    using Clock = std::chrono::steady_clock;

    std::mutex mutex_;
    std::string path_;
    bool read_ = false;
    Clock::time_point readAt_{};
    bool silent_ = false;
};

} // namespace kyt::sim
