/*
 * Draws a progress bar on one stderr line and erases it when the work ends. Whether a bar is
 * active is fixed at construction from a process-wide switch, so enable must run first. After
 * that, update decides if a redraw is due, draw prints, and the destructor calls finish.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace kyt::cli {

namespace {
bool g_bEnabled = false;
constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
} // namespace

void Progress::enable(bool bEnabled) { g_bEnabled = bEnabled && isatty(STDERR_FILENO); }

Progress::Progress(std::string label, uint64_t u64Total)
    : m_strLabel(std::move(label)), m_u64Total(u64Total), m_bActive(g_bEnabled && u64Total > 0)
{
    if (m_bActive)
        draw(0);
}

Progress::~Progress() { finish(); }

void Progress::update(uint64_t u64Done)
{
    if (!m_bActive)
        return;
    const auto now = std::chrono::steady_clock::now();
    const int nPermille = static_cast<int>(std::min<uint64_t>(u64Done, m_u64Total) * 1000 / m_u64Total);
    // Skips a redraw that would show the same permille or come within 100 ms of the last, except
    // that reaching the total ignores the time limit.
    if (nPermille == m_nLastPermille || (now - m_lastDraw < kRedrawEvery && u64Done < m_u64Total))
        return;
    draw(u64Done);
}

void Progress::draw(uint64_t u64Done)
{
    const uint64_t u64Clamped = std::min(u64Done, m_u64Total);
    m_nLastPermille = static_cast<int>(u64Clamped * 1000 / m_u64Total);
    m_lastDraw = std::chrono::steady_clock::now();
    // Integer division rounds down: 455 permille gives 13 of 30 cells.
    const int nFilled = m_nLastPermille * kBarWidth / 1000;
    std::string bar(static_cast<std::size_t>(nFilled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\r%s [%s] %3d%% (%llu/%llu)", m_strLabel.c_str(), bar.c_str(), m_nLastPermille / 10,
                 static_cast<unsigned long long>(u64Clamped), static_cast<unsigned long long>(m_u64Total));
    std::fflush(stderr);
}

void Progress::finish()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

} // namespace kyt::cli
