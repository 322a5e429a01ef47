#pragma once

// The registration-code tables and their merge steps now live in liveries/regcodes.h;
// this header only forwards to it for the files that still include it.

#include "liveries/regcodes.h"
