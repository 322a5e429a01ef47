#pragma once

// What livery matching's bookkeeping uses of the engine, which is not in the tree yet:
// the chosen-livery cache. Its definition sits with the engine's stand-ins for now
// (the same declaration as there); when the engine's spawn lands, the definition
// moves next to cachedLiveryTitle and this header goes.

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace ovd {

// Title chosen earlier for a live aircraft, by hexid. Engine thread.
extern std::unordered_map<uint32_t, std::string_view> chosenLiveryCache;

} // namespace ovd
