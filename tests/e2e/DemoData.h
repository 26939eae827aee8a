#pragma once

#include "TemporaryDirectory.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A working directory for the demo: its data and track files as links to the real ones, except the files
// left out and the data files given a content of the test's own (paths relative to the repository root).
class DemoData {
public:
    explicit DemoData(const std::vector<std::string>& leftOut,
                      const std::map<std::string, std::string>& replaced = {});

    TestSupport::TemporaryDirectory temporary;
    const std::filesystem::path root = temporary.path();
};
