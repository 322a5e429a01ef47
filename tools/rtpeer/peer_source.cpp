// The peer logic is shared with the tests, which use it in-process; the one copy of
// it lives in tests/support and is compiled into this program from here.
#include "tests/support/rt_peer.cpp"
