#pragma once

#include <string>
#include <vector>

// A child's extra environment with what leaves the given driver manifests (a list separated by ':') as
// the loader's only drivers, whatever else the machine has installed. Every run of the demo names llvmpipe
// alone: on a machine with a GPU the demo chooses the GPU, whose frames differ from the pictures made on
// llvmpipe and which may not even present to the virtual X server (Mesa's drivers for GPUs need DRI3,
// which Xvfb lacks). The user's driver filters apply even to drivers named this way, so they are emptied.
inline std::vector<std::string> onlyDrivers(const std::string& manifests,
                                            std::vector<std::string> environment) {
    environment.insert(environment.end(), {"VK_DRIVER_FILES=" + manifests,
                                           "VK_LOADER_DRIVERS_SELECT=", "VK_LOADER_DRIVERS_DISABLE="});
    return environment;
}
