#include "kyt/services/LibraryMessages.h"

#include "KytPlatform.h"
#include "KytUsrDriver.h"

#include <memory>
#include <mutex>

namespace kyt::services {

namespace {

std::mutex g_routeMutex;
std::shared_ptr<const LibraryMessageFn> g_pRoute;

// The function in force is copied out, so that a new route may be set
// while another thread's message is being handed on.
void handOn(const char *pszText, void *)
{
    std::shared_ptr<const LibraryMessageFn> pRoute;
    {
        std::lock_guard lock(g_routeMutex);
        pRoute = g_pRoute;
    }
    if (pRoute && *pRoute)
        (*pRoute)(pszText);
}

} // namespace

void routeLibraryMessages(LibraryMessageFn fn)
{
    const bool bRoute = static_cast<bool>(fn);
    {
        std::lock_guard lock(g_routeMutex);
        g_pRoute = bRoute ? std::make_shared<const LibraryMessageFn>(std::move(fn)) : nullptr;
    }
    KYT_SetMessageHandler(bRoute ? handOn : nullptr, nullptr);
    ZQ_SetMessageHandler(bRoute ? handOn : nullptr, nullptr);
}

} // namespace kyt::services
