#pragma once

// What the tblo step uses of the main window's code that is not in the tree yet: the
// "tblo.zip" push button and the support address that the send prompt names. Small
// stand-ins with the names and meanings their owner will give them; when the window's
// controls land, their definitions replace the ones in tblo_neighbours.cpp.

#include "foundation/parameters.h"

namespace ovd {

// The "tblo.zip" push button (control id 32804, row 175): opens File Explorer at
// tblo/tblo.zip. Created disabled; enabled once a scan has zipped airport files.
extern CommandButton tbloZipButton;

// Where users mail tblo/tblo.zip; the main window's send prompt names the same address.
extern const char* const supportAddress;

} // namespace ovd
