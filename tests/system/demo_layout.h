#pragma once

// The parts of a scenario's installation each system does its own way.

#include "system/program_run.h"

namespace ovd::test::sys {

// Lays the demo installation out in installation.demo (tools/demo/make_demo.sh); throws
// std::runtime_error when it cannot.
void layOutDemo(const Installation& installation);
// The program finds the demo simulator's installation as it does on a user's PC, from
// the registry; forgetDemoSimulator undoes it.
void pointAtDemoSimulator(const Installation& installation);
void forgetDemoSimulator();

} // namespace ovd::test::sys
