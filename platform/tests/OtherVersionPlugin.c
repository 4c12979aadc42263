/* A plug-in built for another version of the plug-in interface. Its table
 * must never be asked for. */
#include "KytSimPlugin.h"

#include <stdlib.h>

__attribute__((visibility("default"))) uint32_t KytSim_PluginVersion(void) { return KYT_SIM_PLUGIN_VERSION + 1; }

__attribute__((visibility("default"))) const KytSimBridges *KytSim_Bridges(void)
{
    abort();
}
