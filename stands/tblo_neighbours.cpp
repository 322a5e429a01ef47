#include "stands/tblo_neighbours.h"

namespace ovd {

CommandButton tbloZipButton("tblo.zip", 32804, 175);

// The support address is the maker's to choose; until the window names it, the mail
// line carries an address that can never reach anybody by mistake.
const char* const supportAddress = "support@nimbara.invalid";

} // namespace ovd
