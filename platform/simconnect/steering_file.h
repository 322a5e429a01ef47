#pragma once

// The stand-in's steering file: how a process that does not share the stand-in's
// process steers it (a test of the Windows program, whose SimConnect.dll is the
// stand-in). The world file names it ("steering = FILE", beside the world file when
// relative); while a world with one is loaded, the stand-in looks for the file ten times
// a second, reads it, runs its lines in order and removes it, each as the steering
// function of standin_control.h of the same name:
//
//     quit                      reset (its world file again)   pause      resume
//     flight_running 0|1        fail_next_opens N           refuse_next_creations N
//     fail_next_removals N      fail_flight_plan_of OBJECT  remove_object OBJECT
//
// Blank lines and lines starting with '#' are skipped. A writer writes another name and
// renames it to FILE; the lines have run once FILE is gone. A file with a line that
// is none of these runs none of its lines: the stand-in says why on standard error.

#include "platform/simconnect/standin_control.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ovd::standin {

struct SteeringCommand {
    std::string name;
    std::uint32_t argument = 0;
};

// The commands of a steering file's text; throws std::runtime_error naming the line of
// the first one that is wrong.
std::vector<SteeringCommand> parseSteering(std::string_view text);
// Runs them in order; "reset" starts the simulator anew with `current`, the set-up of
// the world it runs now.
void runSteering(const std::vector<SteeringCommand>& commands, const Setup& current);

} // namespace ovd::standin
