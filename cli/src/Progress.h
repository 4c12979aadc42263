// A one-line progress bar on stderr for long work, drawn only when stderr
// is a terminal and kyt is neither quiet nor writing JSON.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kyt::cli {

class Progress {
public:
    // Whether bars are drawn at all (set once from the command line).
    static void enable(bool bEnabled);

    Progress(std::string label, uint64_t u64Total);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void update(uint64_t u64Done);
    // Clears the bar's line.
    void finish();

private:
    void draw(uint64_t u64Done);

    std::string m_strLabel;
    uint64_t m_u64Total;
    bool m_bActive;
    int m_nLastPermille = -1;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

} // namespace kyt::cli
