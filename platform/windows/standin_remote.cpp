// The stand-in simulator's steering for a program that reaches the stand-in through
// SimConnect.dll, loaded at run time (the Windows whole-system scenarios): every function
// of standin_control.h and call_journal.h calls the same function of the loaded DLL,
// through the table it exports. A program without the stand-in DLL cannot be steered:
// the first call throws, naming why.

#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/standin_exports.h"

#include <stdexcept>
#include <string>

namespace ovd::standin {

const Controls& controls() {
    static const Controls* const table = [] {
        const auto exported =
            reinterpret_cast<ControlsFunction>(ovd::simconnect::libraryFunction(controlsExport));
        if (exported == nullptr) {
            const std::string problem = ovd::simconnect::libraryProblem();
            throw std::runtime_error(
                std::string("the stand-in simulator cannot be steered: ") +
                (problem.empty() ? "SimConnect.dll has no " + std::string(controlsExport) : problem));
        }
        const Controls* t = exported();
        if (t == nullptr || t->size != sizeof(Controls))
            throw std::runtime_error("the stand-in simulator cannot be steered: its SimConnect.dll is of "
                                     "another build");
        return t;
    }();
    return *table;
}

void setWorldFile(const std::filesystem::path& path) {
    controls().setWorldFile(path);
}
bool reset(const Setup& setup, std::string* error) {
    return controls().reset(setup, error);
}
std::string worldError() {
    return controls().worldError();
}
void setManualClock(bool manual) {
    controls().setManualClock(manual);
}
void step(std::uint32_t frames) {
    controls().step(frames);
}
void setFrameRate(std::uint32_t framesPerSecond) {
    controls().setFrameRate(framesPerSecond);
}
void setTimeScale(double scale) {
    controls().setTimeScale(scale);
}
std::uint64_t frameCount() {
    return controls().frameCount();
}
double simSeconds() {
    return controls().simSeconds();
}
std::int64_t zuluUnixSeconds() {
    return controls().zuluUnixSeconds();
}
void pause() {
    controls().pause();
}
void resume() {
    controls().resume();
}
bool paused() {
    return controls().paused();
}
void setFlightRunning(bool running) {
    controls().setFlightRunning(running);
}
bool flightRunning() {
    return controls().flightRunning();
}
void quit() {
    controls().quit();
}
void setAvailable(bool available) {
    controls().setAvailable(available);
}
void failNextOpens(std::uint32_t count) {
    controls().failNextOpens(count);
}
std::uint32_t failedOpens() {
    return controls().failedOpens();
}
std::size_t connectionCount() {
    return controls().connectionCount();
}
void setSimulator(std::string name, std::optional<std::array<std::uint32_t, 4>> version) {
    controls().setSimulator(std::move(name), version);
}
void loadFlight(std::string fileName) {
    controls().loadFlight(std::move(fileName));
}
void moveUser(const Pose& pose, bool positionChanged) {
    controls().moveUser(pose, positionChanged);
}
void setUserOnGround(bool onGround) {
    controls().setUserOnGround(onGround);
}
ObjectInfo user() {
    return controls().user();
}
void refuseNextCreations(std::uint32_t count) {
    controls().refuseNextCreations(count);
}
void refuseTitle(std::string title) {
    controls().refuseTitle(std::move(title));
}
void failNextRemovals(std::uint32_t count) {
    controls().failNextRemovals(count);
}
void failFlightPlanOf(std::uint32_t objectId) {
    controls().failFlightPlanOf(objectId);
}
std::uint32_t addAircraft(std::string title, std::string atcId, const Pose& pose) {
    return controls().addAircraft(std::move(title), std::move(atcId), pose);
}
bool removeObject(std::uint32_t id) {
    return controls().removeObject(id);
}
std::vector<ObjectInfo> objects() {
    return controls().objects();
}
std::optional<ObjectInfo> object(std::uint32_t id) {
    return controls().object(id);
}
std::optional<ObjectInfo> objectByAtcId(std::string_view atcId) {
    return controls().objectByAtcId(atcId);
}
bool waitFrames(std::uint64_t frames, std::chrono::milliseconds timeout) {
    return controls().waitFrames(frames, timeout);
}
std::optional<std::uint32_t> waitForObject(std::string_view atcId, std::chrono::milliseconds timeout) {
    return controls().waitForObject(atcId, timeout);
}
bool waitForConnections(std::size_t count, std::chrono::milliseconds timeout) {
    return controls().waitForConnections(count, timeout);
}
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return controls().waitUntil(condition, timeout);
}
void setCallJournal(bool on) {
    controls().setCallJournal(on);
}
std::vector<ClientCall> clientCalls() {
    return controls().clientCalls();
}
void clearClientCalls() {
    controls().clearClientCalls();
}
std::uint64_t concurrentCalls() {
    return controls().concurrentCalls();
}
void resetConcurrentCalls() {
    controls().resetConcurrentCalls();
}

} // namespace ovd::standin
