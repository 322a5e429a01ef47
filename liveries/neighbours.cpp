#include "liveries/neighbours.h"

namespace ovd {

void inlineRegcodes() {}

void processOfflineRegcodes() {}

void gf_clearRegcodeTables() {
    regcodeMap.clear();
}

} // namespace ovd
