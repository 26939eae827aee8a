#pragma once

#include <filesystem>

namespace TestSupport {

// Makes `directory` the working directory while the object lives and returns to the one before when it
// goes, also when a failing ASSERT or an exception leaves the test early: a test left behind in a removed
// folder would make every later test of its binary resolve relative paths against nothing.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& directory);
    ~WorkingDirectory();

    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous;
};

} // namespace TestSupport
