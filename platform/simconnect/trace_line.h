#pragma once

// Reading back the stand-in simulator's CSV trace (written by the stand-in, columns
// sim_seconds,zulu,event,object_id,atc_id,title,lat,lon,alt_ft,heading_deg,on_ground,detail).
// A field with a comma, a quote or a line end is written in double quotes, a quote in it
// doubled.

#include <string>
#include <string_view>
#include <vector>

namespace ovd::standin {

// The fields of one trace line, the quotes of a quoted field taken off. An unclosed
// quote runs to the end of the line.
std::vector<std::string> splitTraceLine(std::string_view line);

} // namespace ovd::standin
