#include "system/demo_layout.h"

#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ovd::test::sys {

void layOutDemo(const Installation& installation) {
    // (Each run sets a port of its own: the demo's is never used here.)
    const std::string command = fmt::format("bash '{}/tools/demo/make_demo.sh' '{}' '{}' >/dev/null",
                                            OVD_SOURCE_DIR, OVD_ENCIPHER_PATH, installation.demo.string());
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("the demo installation could not be laid out: " + command);
}

// The registry stand-in reads the demo's file.
void pointAtDemoSimulator(const Installation& installation) {
    ::setenv("OVD_REGISTRY_FILE", (installation.appdata / "Nimbara_P3D" / "registry.txt").c_str(), 1);
}

void forgetDemoSimulator() {
    ::unsetenv("OVD_REGISTRY_FILE");
}

} // namespace ovd::test::sys
