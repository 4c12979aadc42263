/*
 * KytSimPlugin.h - how KYTPLATFORM reaches the virtual chip plug-in.
 *
 * The plug-in (libkyt_sim.so) is loaded with dlopen only when KYT_SIMULATOR
 * asks for it; the platform library neither includes nor links it. It
 * exports two C functions:
 *
 *   uint32_t KytSim_PluginVersion(void);
 *       KYT_SIM_PLUGIN_VERSION as the plug-in was built. The platform refuses
 *       a plug-in whose version differs from its own, before it calls
 *       anything else.
 *
 *   const KytSimBridges *KytSim_Bridges(void);
 *       The virtual USB bridge and the virtual AX99100 of the process's one
 *       virtual chip, built on the first call from KYT_SIMULATOR ("1": the
 *       built-in network; anything else: the path of an ENI file). Never
 *       NULL; the table and the chip live until the process ends.
 *
 * Every function of the table behaves as the operation of the same name of
 * the HID and device-control seams (HidBackend.hpp, DeviceControl.hpp), with
 * the same results. Handles are opaque; KYT_SIM_INVALID_HANDLE is never a
 * valid one. Calls come from one thread at a time per bridge.
 *
 * Change KYT_SIM_PLUGIN_VERSION whenever anything in this file changes.
 */
#ifndef KYT_SIM_PLUGIN_H
#define KYT_SIM_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KYT_SIM_PLUGIN_VERSION 2u
#define KYT_SIM_PLUGIN_FILE "libkyt_sim.so"
/* Its folder, beside the platform library: a plug-in is no library for the
 * linker's search path (Debian keeps such modules in a folder of their own). */
#define KYT_SIM_PLUGIN_DIR "kytzq"
#define KYT_SIM_PLUGIN_VERSION_SYMBOL "KytSim_PluginVersion"
#define KYT_SIM_PLUGIN_BRIDGES_SYMBOL "KytSim_Bridges"

typedef intptr_t KytSimHandle;
#define KYT_SIM_INVALID_HANDLE ((KytSimHandle)-1)

/* One HID device of an enumeration; path is valid during the call only. */
typedef void (*KytSimHidFound)(void *context, const char *path, uint16_t vendorId, uint16_t productId);

typedef struct KytSimBridges {
    /* USB HID bridge. hidEnumerate calls found once per present device, in
     * order; 1 when listed, 0 when the enumeration itself failed. */
    int (*hidEnumerate)(KytSimHidFound found, void *context);
    KytSimHandle (*hidOpen)(const char *path);
    /* Bytes written including the report-ID byte, or -1. */
    int (*hidWrite)(KytSimHandle handle, const uint8_t *report, size_t length, int timeoutMs);
    /* Bytes stored including the report-ID byte; 0 nothing arrived; -1 error. */
    int (*hidRead)(KytSimHandle handle, uint8_t *report, size_t capacity, int timeoutMs);
    void (*hidClose)(KytSimHandle handle);

    /* AX99100x driver. pcieControl: one ioctl request with its argument in
     * the driver's layout (Ax99100Ioctl.h); 1 success, 0 failure. */
    KytSimHandle (*pcieOpen)(const char *path);
    int (*pcieControl)(KytSimHandle handle, unsigned long request, void *arg);
    void (*pcieClose)(KytSimHandle handle);
} KytSimBridges;

typedef uint32_t (*KytSimPluginVersionFn)(void);
typedef const KytSimBridges *(*KytSimBridgesFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* KYT_SIM_PLUGIN_H */
