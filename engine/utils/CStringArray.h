#pragma once

#include <string>
#include <vector>

namespace Vantor::Utils {

// Owned NUL-terminated copies of a list of strings, in the pointer-and-count form that Vulkan's
// layer and extension name lists take.
class CStringArray {
public:
    explicit CStringArray(std::vector<std::string>& strings);
    ~CStringArray();

    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;

    // Null when the array is empty, so Vulkan receives a count of 0 with a null list.
    char** data();
    unsigned size() const;

    std::vector<char*> strings;
};

} // namespace Vantor::Utils
