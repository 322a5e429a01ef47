// The checks every scenario ends with must see the faults they are there for: each
// broken trace, call list, record list or file below is caught, and a sound one passes.

#include "system/system_support.h"

#include "support/scoped_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace ovd::test::sys {
namespace {

const std::string header =
    "sim_seconds,zulu,event,object_id,atc_id,title,lat,lon,alt_ft,heading_deg,on_ground,detail\n";

// A run that made two objects, moved them and removed both.
const std::string soundRun =
    header + "0.0,2024-06-01T10:30:00Z,open,0,,,0,0,0,0,,\n"
             "1.0,2024-06-01T10:30:01Z,create,2,KLM1,\"Boeing 737-800, KLM\",52.3,4.7,3000.0,90.0,0,1\n"
             "1.1,2024-06-01T10:30:01Z,create,3,KLM2,B738,52.4,4.8,5000.0,180.0,0,2\n"
             "2.0,2024-06-01T10:30:02Z,position,2,KLM1,B738,52.31,4.71,2990.0,90.0,0,\n"
             "5.0,2024-06-01T10:30:05Z,remove,2,KLM1,B738,52.32,4.72,2980.0,90.0,0,\n"
             "6.0,2024-06-01T10:30:06Z,removed_by_sim,3,KLM2,B738,52.4,4.8,5000.0,180.0,0,\n"
             "7.0,2024-06-01T10:30:07Z,close,0,,,0,0,0,0,,\n";

TEST(TraceReading, QuotedTitlesAndEveryFieldAreRead) {
    // The header gives no entry: seven events give seven lines, with index 0 the open and index 1
    // the first create.
    const std::vector<TraceLine> trace = parseTrace(soundRun);
    ASSERT_EQ(trace.size(), 7u);
    EXPECT_EQ(trace[1].event, "create");
    EXPECT_EQ(trace[1].objectId, 2u);
    // The comma is inside the quotes. A split at every comma would cut the title there and move
    // the altitude and all later fields along by one.
    EXPECT_EQ(trace[1].title, "Boeing 737-800, KLM");
    EXPECT_DOUBLE_EQ(trace[1].altitudeFt, 3000.0);
    EXPECT_EQ(trace[1].detail, "1");
    EXPECT_EQ(traceEvents(trace, "create").size(), 2u);
}

TEST(TraceReading, ABrokenLineIsAnErrorWithItsNumber) {
    // One fault each: 5 fields instead of 12, a time that is not a number, and a quote that never
    // closes. The last would have its 12 fields if the quote were ignored, so the field count
    // alone does not catch it.
    for (const std::string& bad : {header + "1.0,z,create,2,KLM1\n", header + "x,z,open,0,,,0,0,0,0,,\n",
                                   header + "1.0,z,create,2,KLM1,\"unclosed,52,4,0,0,0,\n"}) {
        try {
            parseTrace(bad);
            // Reached only if parseTrace did not throw; it marks the test failed and lets the loop
            // try the remaining lines.
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
    }
}

TEST(SimulatorSideChecks, ASoundRunPasses) {
    SimulatorView view{parseTrace(soundRun), {}, {}, 1};
    // The object id is the second argument of SetDataOnSimObject but the first of AIRemoveObject.
    // Both calls are on object 2, above the view's id 1, and both succeeded.
    view.calls = {{1, "SetDataOnSimObject", {"10", "2", "0", "1", "48"}, 0},
                  {1, "AIRemoveObject", {"2", "100"}, 0}};
    EXPECT_EQ(joinLines(checkSimulatorSide(view)), "");
    // Object 3 went by removed_by_sim, which settles a create as well as remove does.
    EXPECT_EQ(joinLines(checkClosedBalance(view)), "");
}

struct BrokenTrace {
    const char* name;
    std::string lines; // after the sound run's first create
    // A fragment looked for in all the complaints joined, so a row still passes if its trace draws
    // further ones.
    const char* expected;
};

TEST(SimulatorSideChecks, EachFaultOfTheTraceIsNamed) {
    const std::vector<BrokenTrace> cases = {
        {"made twice", "2.0,z,create,2,KLM1,B738,52.3,4.7,3000,90,0,1\n", "made twice"},
        {"removed twice",
         "5.0,z,remove,2,KLM1,B738,52.3,4.7,3000,90,0,\n6.0,z,remove,2,KLM1,B738,52.3,4.7,3000,90,0,\n",
         "removed twice"},
        {"removed unmade", "5.0,z,remove,9,KLM9,B738,52.3,4.7,3000,90,0,\n", "never made"},
        {"NaN position", "2.0,z,position,2,KLM1,B738,nan,4.7,3000,90,0,\n", "at nan"},
        {"latitude out of range", "2.0,z,position,2,KLM1,B738,91.5,4.7,3000,90,0,\n", "at 91.5"},
        {"infinite altitude", "2.0,z,position,2,KLM1,B738,52.3,4.7,inf,90,0,\n", "inf ft"},
    };
    for (const BrokenTrace& c : cases) {
        // Each row starts with object 2 already made, so one more create of it is "made twice",
        // while a removal of 9 has no create before it.
        SimulatorView view{
            parseTrace(header + "1.0,z,create,2,KLM1,B738,52.3,4.7,3000,90,0,1\n" + c.lines), {}, {}, 1};
        const std::string found = joinLines(checkSimulatorSide(view));
        EXPECT_NE(found.find(c.expected), std::string::npos) << c.name << ":\n" << found;
    }
}

TEST(SimulatorSideChecks, CallsOnTheUserAndRepeatedRemovalsAreNamed) {
    SimulatorView view{{}, {}, {}, 1};
    view.calls = {
        {1, "SetDataOnSimObject", {"10", "1", "0", "1", "48"}, 0},
        {1, "SetDataOnSimObject", {"10", "0", "0", "1", "48"}, 0},
        {1, "AIRemoveObject", {"5", "100"}, static_cast<HRESULT>(0x80004005)}, // failed: may be asked again
        {1, "AIRemoveObject", {"5", "101"}, 0},
        {1, "AIRemoveObject", {"5", "102"}, 0}};
    const std::vector<std::string> found = checkSimulatorSide(view);
    // Stops the test here if the count differs, as the lines below index the list. The failed
    // removal and the first successful one draw no complaint.
    ASSERT_EQ(found.size(), 3u) << joinLines(found);
    EXPECT_NE(found[0].find("object 1, at or below"), std::string::npos);
    EXPECT_NE(found[1].find("object 0, at or below"), std::string::npos);
    // Calls count from 0: call 3 is the removal that succeeded, call 4 the repeat.
    EXPECT_NE(found[2].find("call 4: removal of object 5 asked again"), std::string::npos);
}

TEST(SimulatorSideChecks, AnObjectAtAnImpossiblePlaceIsNamed) {
    standin::ObjectInfo o;
    o.id = 4;
    o.createdByClient = true;
    o.atcId = "KLM4";
    o.lat = 52;
    // Only the longitude is out of range, being beyond 180; the latitude is a valid one.
    o.lon = 200;
    SimulatorView view{{}, {o}, {}, 1};
    EXPECT_NE(joinLines(checkSimulatorSide(view)).find("object 4 (KLM4) is at 52 200"), std::string::npos);
}

TEST(ClosedBalance, ObjectsLeftBehindAreNamed) {
    // Three objects with three ends: 2 is removed by the program, 3 goes only at the close, and 4
    // has no end at all.
    const std::string run = header + "1.0,z,create,2,KLM1,B738,52.3,4.7,3000,90,0,1\n"
                                     "1.0,z,create,3,KLM2,B738,52.3,4.7,3000,90,0,2\n"
                                     "1.0,z,create,4,KLM3,B738,52.3,4.7,3000,90,0,3\n"
                                     "5.0,z,remove,2,KLM1,B738,52.3,4.7,3000,90,0,\n"
                                     "9.0,z,removed_on_close,3,KLM2,B738,52.3,4.7,3000,90,0,\n";
    standin::ObjectInfo other;
    other.id = 7;
    other.atcId = "PH-EXA"; // another program's: not ours to remove
    SimulatorView view{parseTrace(run), {other}, {}, 1};
    const std::string found = joinLines(checkClosedBalance(view));
    EXPECT_NE(found.find("object 3 (KLM2) was left for the simulator"), std::string::npos) << found;
    EXPECT_NE(found.find("object 4 made and never removed"), std::string::npos) << found;
    // A properly removed object must not be mentioned, so the check has to match ends to creates
    // by id.
    EXPECT_EQ(found.find("object 2"), std::string::npos) << found;
    EXPECT_EQ(found.find("PH-EXA"), std::string::npos) << found;
}

TEST(RecordChecks, ObjectsAndRecordsPairOneToOne) {
    auto object = [](std::uint32_t id, bool ours) {
        standin::ObjectInfo o;
        o.id = id;
        o.createdByClient = ours;
        o.atcId = "T" + std::to_string(id);
        return o;
    };
    const std::vector<standin::ObjectInfo> objects = {object(2, true), object(3, true), object(4, true),
                                                      object(9, false)};
    // Record D holds 0, meaning no object, and object 9 was not created by the client, so neither
    // needs a partner.
    EXPECT_EQ(joinLines(checkRecordsMatchObjects({{"A", 2}, {"B", 3}, {"C", 4}, {"D", 0}}, objects)), "");
    // Moving B from 3 to 2 makes two faults, a doubled object and one without a record; E adds the
    // third with an id that is not in the list.
    const std::vector<std::string> found =
        checkRecordsMatchObjects({{"A", 2}, {"B", 2}, {"C", 4}, {"E", 11}}, objects);
    const std::string text = joinLines(found);
    EXPECT_EQ(found.size(), 3u) << text;
    EXPECT_NE(text.find("object 2 (T2) has 2 records"), std::string::npos) << text;
    EXPECT_NE(text.find("object 3 (T3) has no record"), std::string::npos) << text;
    EXPECT_NE(text.find("record E holds object 11"), std::string::npos) << text;
}

TEST(FileChecks, ParametersFileWholeAndHoldingTheLastValues) {
    TempFolder folder("params");
    const auto path = folder.path() / "parameters.xml";
    const std::string whole =
        "<?xml version=\"1.0\"?>\n<root><meta/><parameters>"
        "<parameter name=\"RANGE\" value=\"40\"/><parameter name=\"DESTINATION\" value=\"\"/>"
        "</parameters></root>\n";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // check reads it.
    std::ofstream(path) << whole;
    // DESTINATION is there with an empty value, which has to count as a match and not as missing.
    EXPECT_EQ(joinLines(checkParametersFile(path, {{"RANGE", "40"}, {"DESTINATION", ""}})), "");
    const std::string wrong = joinLines(checkParametersFile(path, {{"RANGE", "80"}, {"MAX_FIT", "3"}}));
    EXPECT_NE(wrong.find("RANGE is '40', not '80'"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("MAX_FIT is missing"), std::string::npos) << wrong;
    // Half the text ends inside the RANGE element, as a write broken off midway would leave it.
    std::ofstream(path, std::ios::trunc) << whole.substr(0, whole.size() / 2);
    EXPECT_NE(joinLines(checkParametersFile(path, {{"RANGE", "40"}})).find("does not read"),
              std::string::npos);
}

TEST(FileChecks, PlainDataFilesInTheInputFolderAreNamed) {
    TempFolder folder("input");
    std::ofstream(folder.path() / "dbase.enc") << "x";
    std::ofstream(folder.path() / "ICAO_airports.txt") << "x";
    // These two files stay in the folder, so the complaint below can only come from the file added
    // next.
    EXPECT_EQ(joinLines(checkInputFolder(folder.path())), "");
    std::ofstream(folder.path() / "airports.xml") << "<a/>";
    EXPECT_NE(joinLines(checkInputFolder(folder.path())).find("airports.xml"), std::string::npos);
}

} // namespace
} // namespace ovd::test::sys
