#pragma once

// The TCP link with RealTraffic when it runs on this PC: the program is the server
// (on 127.0.0.1, port PORT_NUMBER), RealTraffic connects. The program asks for the
// version and edition, sends the user position once a second, the simulator's time to
// the professional edition, and "exit" when it closes. The calls run on the start-up
// thread, which becomes the main loop; gf_closeRealTrafficLink may also come from the
// window's thread, which ends an accept or receive the main thread is blocked in.

#include "records/user_ac_state.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovd {

// Socket handles of our Winsock layer (INVALID_SOCKET = none).
extern std::atomic<std::uintptr_t> rtListenSocket;
extern std::atomic<std::uintptr_t> rtClientSocket;
// A client is connected.
extern std::atomic<bool> rtConnected;
// The connected RealTraffic reported level 2, the professional edition. Read by the
// simulator link's thread too.
extern std::atomic<bool> rtProfessional;
// True at program start and after every reset of the run state; cleared once
// RealTraffic has connected at start-up. The scan settings' handlers read it.
extern std::atomic<bool> rtNotYetConnected;
// How long the version reply may take, in milliseconds, counted from the request.
extern std::atomic<int32_t> rtVersionReplyTimeoutMs;
// How long one packet may take to go out, in milliseconds: a RealTraffic that stays
// connected but stops reading would otherwise hold the main loop in a send for good.
// A send that cannot complete in this time is a lost link.
extern std::atomic<int32_t> rtSendTimeoutMs;

// RealTraffic is installed on this PC (the start-up looks for it and sets this). The
// QNH Reader binds to 127.0.0.1 while it is set; the TCP link runs only then.
extern std::atomic<bool> rtDetected;

// What happens to the live traffic when the link with RealTraffic is lost: every live
// aircraft leaves the simulator (RealTraffic sends them anew once it is back). The
// engine installs its removal at start-up; until then nothing is removed. Main thread.
using RtLinkLostHook = void (*)();
extern std::atomic<RtLinkLostHook> rtLinkLostHook;

// Opens the listening socket on 127.0.0.1 at the port (a number as text; "0" lets the
// system choose). Throws std::runtime_error on failure.
void gf_startRealTrafficServer(std::string_view port);
// The port the listening socket is bound to; 0 when there is none.
uint16_t gf_realTrafficServerPort();

enum class AcceptMode {
    block,     // waits until RealTraffic connects or the listening socket is closed
    ifPending, // takes a connection only when one is waiting, else returns at once
};
// Accepts one client unless one is connected; true when a new one is connected.
bool waitForClient(AcceptMode mode);
// Sends the whole text within rtSendTimeoutMs; on failure the client socket is closed
// and the link is lost. Sends on the link are serialised (the window's thread says
// goodbye while the main loop may be sending), so packets never interleave.
bool sendDataPacket(std::string_view text);
// One receive of at most 16383 bytes; empty on error, on a closed link or when the
// buffer filled up.
std::string receive();

// Start-up: waits for RealTraffic to connect and asks its version. The wait looks at
// stopRequested and closingRequested at least once a second and ends when either is
// set (SimClient runs meanwhile and may stop the run).
void gf_waitForRealTraffic();
// Evaluates the version reply: edition and edition text.
void lf_processRTVersion(std::string_view reply);

// "Qs121=pitch;bank;heading;altitude;speed;lat;lon" with CR LF: pitch and bank in
// radians x 100000, altitude in feet x 1000 and ground speed in knots x 1000 as whole
// numbers (rounded), heading, latitude and longitude in radians with six decimals.
std::string lf_qs121Text(const UserAcState& user);
// The user position to RealTraffic, or the handling of a lost and a re-made link.
void gf_sendQs121();
// The simulator's UTC time (seconds since 1970), to the professional edition. A failed
// send is a lost link, handled by the next gf_sendQs121.
void gf_sendQs123(int64_t seconds);
// Says goodbye and closes both sockets. Safe to call twice and from two threads.
void gf_closeRealTrafficLink();

} // namespace ovd
