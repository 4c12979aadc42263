// Encoding names that vendors write in XML declarations and expat does not
// know by itself: ISO-8859-1 spelled "ISO8859-1", "ISO_8859-1", "latin1",
// ISO-8859-15, windows-1252 ("cp1252") and UTF-8 spelled "UTF8". Any other
// unknown name stays refused as expat refuses it.
#pragma once

#include <expat.h>

namespace kyt::desc {

void acceptVendorEncodings(XML_Parser parser);

} // namespace kyt::desc
