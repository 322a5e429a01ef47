#include "platform/simconnect/standin_control.h"

#include "platform/simconnect/standin_world.h"

namespace ovd::standin {

namespace {
detail::World& world() {
    return detail::World::instance();
}
} // namespace

void setWorldFile(const std::filesystem::path& path) {
    detail::World::setConfiguredWorldFile(path);
}
bool reset(const Setup& setup, std::string* error) {
    return world().reset(setup, error);
}
std::string worldError() {
    return world().worldError();
}

void setManualClock(bool manual) {
    world().setManualClock(manual);
}
void step(std::uint32_t frames) {
    world().step(frames);
}
void setFrameRate(std::uint32_t framesPerSecond) {
    world().setFrameRate(framesPerSecond);
}
void setTimeScale(double scale) {
    world().setTimeScale(scale);
}
std::uint64_t frameCount() {
    return world().frameCount();
}
double simSeconds() {
    return world().simSeconds();
}
std::int64_t zuluUnixSeconds() {
    return world().zuluUnixSeconds();
}

void pause() {
    world().setPaused(true);
}
void resume() {
    world().setPaused(false);
}
bool paused() {
    return world().paused();
}
void setFlightRunning(bool running) {
    world().setFlightRunning(running);
}
bool flightRunning() {
    return world().flightRunning();
}
void quit() {
    world().quit();
}
void setAvailable(bool available) {
    world().setAvailable(available);
}
void failNextOpens(std::uint32_t count) {
    world().failNextOpens(count);
}
std::uint32_t failedOpens() {
    return world().failedOpens();
}
std::size_t connectionCount() {
    return world().connectionCount();
}
void setSimulator(std::string name, std::optional<std::array<std::uint32_t, 4>> version) {
    world().setSimulator(std::move(name), version);
}
void loadFlight(std::string fileName) {
    world().loadFlight(fileName);
}

void moveUser(const Pose& pose, bool positionChanged) {
    world().moveUser(pose, positionChanged);
}
void setUserOnGround(bool onGround) {
    world().setUserOnGround(onGround);
}
ObjectInfo user() {
    return world().user();
}

void refuseNextCreations(std::uint32_t count) {
    world().refuseNextCreations(count);
}
void refuseTitle(std::string title) {
    world().refuseTitle(std::move(title));
}
void failNextRemovals(std::uint32_t count) {
    world().failNextRemovals(count);
}
void failFlightPlanOf(std::uint32_t objectId) {
    world().failFlightPlanOf(objectId);
}
std::uint32_t addAircraft(std::string title, std::string atcId, const Pose& pose) {
    return world().addAircraft(std::move(title), std::move(atcId), pose);
}
bool removeObject(std::uint32_t id) {
    return world().removeObject(id);
}
std::vector<ObjectInfo> objects() {
    return world().objects();
}
std::optional<ObjectInfo> object(std::uint32_t id) {
    return world().object(id);
}
std::optional<ObjectInfo> objectByAtcId(std::string_view atcId) {
    return world().objectByAtcId(atcId);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return world().waitUntil(condition, timeout);
}

bool waitFrames(std::uint64_t frames, std::chrono::milliseconds timeout) {
    const std::uint64_t target = frameCount() + frames;
    return waitUntil([&] { return frameCount() >= target; }, timeout);
}

std::optional<std::uint32_t> waitForObject(std::string_view atcId, std::chrono::milliseconds timeout) {
    std::optional<std::uint32_t> id;
    waitUntil(
        [&] {
            if (const auto o = objectByAtcId(atcId))
                id = o->id;
            return id.has_value();
        },
        timeout);
    return id;
}

bool waitForConnections(std::size_t count, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return connectionCount() >= count; }, timeout);
}

} // namespace ovd::standin
