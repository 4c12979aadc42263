// Finds and loads the virtual chip plug-in. It is looked for in one place:
// the file KYT_SIM_PLUGIN names, else kytzq/libkyt_sim.so beside this library
// (kyt_sim.dll right beside it on Windows; build trees and installations put
// it there), so a program never picks up a stray copy from the library
// search path.
#include "SimPlugin.hpp"

#include "KytSimPlugin.h"
#include "Portable.hpp"

#if defined(_WIN32)
#include "usb/WinHidBackend.hpp"

#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace kyt::platform {
namespace {

// Presents the plug-in's C function table as a HidBackend. Handles and paths go through unchanged,
// and the table is held by reference, so it must stay mapped as long as this object lives; that is
// why a plug-in whose table is in use is never unloaded.
class PluginHid final : public HidBackend {
public:
    explicit PluginHid(const KytSimBridges &b) : b_(b) {}

    bool enumerate(std::vector<HidDeviceInfo> &out) override
    {
        // Cleared first because the callback only appends: a second enumeration would otherwise
        // list the earlier devices again.
        out.clear();
        // The lambda captures nothing, so it converts to the plain function pointer the C
        // interface takes; the vector has to travel through the context pointer instead. A null
        // path is stored as an empty string, since building a string from null is undefined.
        const KytSimHidFound found = [](void *context, const char *path, uint16_t vendorId, uint16_t productId) {
            static_cast<std::vector<HidDeviceInfo> *>(context)->push_back({path ? path : "", vendorId, productId});
        };
        return b_.hidEnumerate(found, &out) != 0;
    }
    Handle open(const std::string &path) override { return b_.hidOpen(path.c_str()); }
    int write(Handle h, const uint8_t *report, std::size_t length, int timeoutMs) override
    {
        return b_.hidWrite(h, report, length, timeoutMs);
    }
    int read(Handle h, uint8_t *report, std::size_t capacity, int timeoutMs) override
    {
        return b_.hidRead(h, report, capacity, timeoutMs);
    }
    void close(Handle h) override { b_.hidClose(h); }

private:
    const KytSimBridges &b_;
};

// The same kind of adapter for the PCIe side. The request code and its argument block pass through
// uninterpreted, and a non-zero answer counts as success.
class PluginDeviceControl final : public DeviceControl {
public:
    explicit PluginDeviceControl(const KytSimBridges &b) : b_(b) {}

    Handle open(const std::string &path) override { return b_.pcieOpen(path.c_str()); }
    bool control(Handle h, unsigned long request, void *arg) override { return b_.pcieControl(h, request, arg) != 0; }
    void close(Handle h) override { b_.pcieClose(h); }

private:
    const KytSimBridges &b_;
};

// Both adapters over one table, built together so that a single load serves the HID and the PCIe
// side.
struct Loaded {
    PluginHid hid;
    PluginDeviceControl control;
    explicit Loaded(const KytSimBridges &b) : hid(b), control(b) {}
};

#if defined(_WIN32)

constexpr const char *kPluginFile = "kyt_sim.dll";
constexpr const char *kPluginPlace = ""; // beside the library

using Library = HMODULE;

std::string platformDirectory()
{
    // Only the address matters: a static object lies inside this module's image, so the system can
    // tell from it which file the code came from. A local variable would lie on the stack and
    // belong to no module.
    static const char anchor = 0;
    HMODULE self = nullptr;
    // The reference count is left unchanged, so there is no matching FreeLibrary to make.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&anchor), &self))
        return ".";
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and the buffer size returned, so only n below the size
        // proves the name is whole. Otherwise the buffer doubles, 260 to 520 to 1040 characters,
        // and the call is repeated.
        const DWORD n = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return ".";
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(name.size() * 2);
    }
    const std::string path = utf8FromUtf16(reinterpret_cast<const char16_t *>(name.c_str()));
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

Library openLibrary(const std::string &path, std::string &why)
{
    const std::u16string wide = utf16FromUtf8(path);
    HMODULE library = LoadLibraryW(reinterpret_cast<LPCWSTR>(wide.c_str()));
    if (!library) {
        // Read before any other system call can overwrite it.
        const DWORD error = GetLastError();
        char text[256] = {};
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                       text, sizeof text, nullptr);
        // System messages end in a full stop and a line break; these are trimmed because refuse()
        // puts the text inside parentheses in the middle of a sentence. With no message text, the
        // error number is given instead.
        why = n ? std::string(text, n) : "cannot be loaded (error " + std::to_string(error) + ")";
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' || why.back() == '.'))
            why.pop_back();
    }
    return library;
}

void *symbol(Library library, const char *name) { return reinterpret_cast<void *>(GetProcAddress(library, name)); }
void closeLibrary(Library library) { FreeLibrary(library); }

#else

constexpr const char *kPluginFile = KYT_SIM_PLUGIN_FILE;
constexpr const char *kPluginPlace = KYT_SIM_PLUGIN_DIR "/";

using Library = void *;

// The folder this library was loaded from.
std::string platformDirectory()
{
    static const char anchor = 0;
    Dl_info info{};
    // Zero means that no loaded object contains the address; the current directory is then the
    // fallback.
    if (dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return ".";
    const std::string self = info.dli_fname;
    const auto slash = self.rfind('/');
    // A library directly under the root yields an empty string, which still works: pluginPath()
    // adds the slash that makes it the root again.
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

Library openLibrary(const std::string &path, std::string &why)
{
    // RTLD_NOW resolves the plug-in's functions at once, so an incomplete one fails here with a
    // reason and not in the middle of a transfer. RTLD_LOCAL keeps its symbols from satisfying
    // those of libraries loaded later.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror() starts with the path, which the message has already.
        const char *error = dlerror();
        why = error ? error : "cannot be loaded";
        if (why.starts_with(path + ": "))
            why.erase(0, path.size() + 2);
    }
    return library;
}

void *symbol(Library library, const char *name) { return dlsym(library, name); }
void closeLibrary(Library library) { dlclose(library); }

#endif

std::string pluginPath()
{
    // Code to load: a set-user-ID program does not take the path from whoever started it.
    const char *chosen = trustedEnv("KYT_SIM_PLUGIN");
    // An empty value counts as unset. A chosen path is used as it stands, with no fallback to the
    // default place if it fails to load.
    if (chosen && *chosen)
        return chosen;
    return platformDirectory() + "/" + kPluginPlace + kPluginFile;
}

// Standard output is the library's message channel for programs; this
// problem belongs to whoever set up the environment.
void refuse(const std::string &path, const char *why)
{
    std::fprintf(stderr,
                 "KYTPLATFORM: KYT_SIMULATOR is set, but the virtual chip plug-in %s"
                 " cannot be used (looked for %s: %s); no bridge is available\n",
                 kPluginFile, path.c_str(), why);
}

// Loads the plug-in and returns its table, or nullptr after one message. The order matters: both
// symbols must exist before either is called, and the version must match before the table is
// requested, because a table from another interface version could have a different layout.
const KytSimBridges *loadPlugin(const std::string &path)
{
    std::string why;
    Library library = openLibrary(path, why);
    if (!library) {
        refuse(path, why.c_str());
        return nullptr;
    }
    const auto version = reinterpret_cast<KytSimPluginVersionFn>(symbol(library, KYT_SIM_PLUGIN_VERSION_SYMBOL));
    const auto bridges = reinterpret_cast<KytSimBridgesFn>(symbol(library, KYT_SIM_PLUGIN_BRIDGES_SYMBOL));
    if (!version || !bridges) {
        refuse(path, "not a virtual chip plug-in");
        closeLibrary(library);
        return nullptr;
    }
    if (const uint32_t theirs = version(); theirs != KYT_SIM_PLUGIN_VERSION) {
        const std::string text = "plug-in interface version " + std::to_string(theirs) + ", this library needs " +
                                 std::to_string(KYT_SIM_PLUGIN_VERSION);
        refuse(path, text.c_str());
        closeLibrary(library);
        return nullptr;
    }
    // Kept loaded: the bridges' handles may be handed back until the process ends.
    const KytSimBridges *table = bridges();
    if (!table)
        refuse(path, "the plug-in offered no bridges");
    return table;
}

// Loads on first need and returns the same object from then on. The lock is held during the load,
// so two threads arriving together cannot both construct it. A failure is not remembered: instance
// stays null and the next call tries again.
Loaded *loaded()
{
    static std::mutex mutex;
    // Never destroyed, like the plug-in itself (see Immortal.hpp).
    alignas(Loaded) static unsigned char storage[sizeof(Loaded)];
    static Loaded *instance = nullptr;
    std::lock_guard lock(mutex);
    if (!instance)
        if (const KytSimBridges *b = loadPlugin(pluginPath()))
            instance = ::new (storage) Loaded(*b);
    return instance;
}

} // namespace

// Whichever of these two functions is called first triggers the load for both. The pointer leads
// into the shared Loaded object; callers must not delete it.
HidBackend *simulatorHidBackend()
{
    Loaded *l = loaded();
    return l ? &l->hid : nullptr;
}

DeviceControl *simulatorDeviceControl()
{
    Loaded *l = loaded();
    return l ? &l->control : nullptr;
}

} // namespace kyt::platform
