#include "kyt/common/MessageSink.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace kyt {

namespace {
// One for every sink of a library; a handler changes rarely.
std::mutex g_sinkMutex;
} // namespace

void MessageSink::setHandler(Handler pfnHandler, void *pUser)
{
    std::lock_guard lock(g_sinkMutex);
    m_pfnHandler = pfnHandler;
    m_pUser = pfnHandler ? pUser : nullptr;
}

void MessageSink::say(const char *pszFormat, va_list args)
{
    Handler pfnHandler = nullptr;
    void *pUser = nullptr;
    {
        // Not held while the handler runs: it may print or set a handler.
        std::lock_guard lock(g_sinkMutex);
        pfnHandler = m_pfnHandler;
        pUser = m_pUser;
    }
    if (!pfnHandler) {
        std::vprintf(pszFormat, args);
        return;
    }
    // Messages are short; a longer one is formatted again at its length.
    char acText[256];
    va_list again;
    va_copy(again, args);
    const int nLength = std::vsnprintf(acText, sizeof acText, pszFormat, args);
    if (nLength >= 0 && static_cast<std::size_t>(nLength) < sizeof acText) {
        pfnHandler(acText, pUser);
    } else if (nLength >= 0) {
        std::string strText(static_cast<std::size_t>(nLength) + 1, '\0');
        std::vsnprintf(strText.data(), strText.size(), pszFormat, again);
        pfnHandler(strText.c_str(), pUser);
    }
    va_end(again);
}

} // namespace kyt
