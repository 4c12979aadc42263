// The ESI library as the live scan's source of entry names: every device
// description of a vendor and product code, all revisions of all files,
// so that the scan takes its names from the one whose PDOs the slave runs.
#pragma once

#include "EsiLibrary.h"
#include "kyt/services/EntryNames.h"

namespace kyt::esi {

// The library's descriptions; the library must outlive the source.
kyt::services::DescriptionSource descriptionSource(const Library &library);

// The user's ESI library (default folders and cache), read at the first
// question only: a scan that names everything itself reads no file.
kyt::services::DescriptionSource userDescriptionSource();

} // namespace kyt::esi
