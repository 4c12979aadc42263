/*
 * EsiEntryNames.h - names for the entries of a scanned network from the
 * vendor ESI files the user keeps (KYT_ESI_PATH, the ESI folder, the
 * cache), so that the trees name a device's channels right after a scan,
 * before any ENI is applied or dictionary fetched.
 */
#ifndef KYT_ESI_ENTRY_NAMES_H
#define KYT_ESI_ENTRY_NAMES_H

#include "EcatNetInfo.h"
#include "EsiLibrary.h"

// Gives every entry without a name the name its device's ESI description
// has for that PDO and object (the device found by vendor, product and
// nearest revision), and every PDO without a name its ESI name; names
// already in the model stay. Returns the number of entries named.
int NameEntriesFromEsi(CEcatNetInfo &net, const kyt::esi::Library &library);

// The same with the user's ESI library (default folders and cache), read
// only when some PDO or entry of the model has no name.
int NameEntriesFromEsiLibrary(CEcatNetInfo &net);

#endif
