#include "utils/CStringArray.h"

#include <cstdlib>
#include <cstring>

namespace Vantor::Utils {

CStringArray::CStringArray(std::vector<std::string>& source) {
    strings.reserve(source.size());
    for (const std::string& s : source) {
        // strdup stops at the first NUL, which is what a C name list can carry anyway.
        strings.push_back(strdup(s.c_str()));
    }
}

CStringArray::~CStringArray() {
    for (char* s : strings) {
        free(s);
    }
}

char** CStringArray::data() {
    return strings.empty() ? nullptr : strings.data();
}

unsigned CStringArray::size() const {
    return static_cast<unsigned>(strings.size());
}

} // namespace Vantor::Utils
