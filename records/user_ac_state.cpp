#include "records/user_ac_state.h"

namespace ovd {

UserAcState userAcState;

} // namespace ovd
