#pragma once

// What the airport-file code uses of the park-airport loading that is not in the tree
// yet: the flag that the park airport's stands come from a handmade learned file. A
// small stand-in with the name and meaning its owner will give it; when the loading
// lands, its definition replaces the one in neighbours.cpp.

#include <atomic>

namespace ovd {

// The park airport's stands come from a handmade learned file (set while reading its
// files, read by the writer of its learned file and by the main window).
extern std::atomic<bool> handmadeAirport;

} // namespace ovd
