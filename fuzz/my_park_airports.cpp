// airports/my_park_airports.txt from any bytes (any text encoding): no crash, no
// exception out of the reader, and each listed airport is a known one with a stand text
// of one item. (A code may come twice when the file spells it in two letter cases: lines
// are told apart by their text.)

#include "engine/park_airports.h"
#include "foundation/files.h"
#include "fuzz_folder.h"
#include "refdata/airports.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ovd::fuzz::WorkFolder folder("my-park-airports");
    static const bool tableReady = [] {
        for (const char* code : {"EDDF", "EGLL", "EHAM", "KBOS"})
            ovd::airportTable.push_back(ovd::AirportData{ovd::AirportCode(code), {}, 50.0, 5.0, 10.0F, 20});
        for (const ovd::AirportData& airport : ovd::airportTable)
            ovd::airportCodeSet.insert(airport.code);
        ovd::airportsRead = true;
        return true;
    }();
    (void)tableReady;
    std::filesystem::create_directories(ovd::myParkAirportsPath.parent_path());
    {
        std::ofstream out(ovd::myParkAirportsPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ovd::lf_readMyParkAirports();
    for (const ovd::ParkAirportEntry& entry : ovd::parkAirportList) {
        if (ovd::gf_findAirport(entry.code) == nullptr)
            std::abort();
        if (entry.stand.find(',') != std::string::npos)
            std::abort();
    }
    ovd::parkAirportList.clear();
    return 0;
}
