#include "render_api/ShaderIncluder.h"

#include "utils/Utilities.h"

#include <exception>
#include <iostream>
#include <string>

namespace Vantor::RenderAPI {

namespace {

// Backs one include result: the result points into these strings until it is released.
struct IncludeData {
    std::string name;
    std::string content;
};

shaderc_include_result* resultOf(IncludeData* data) {
    return new shaderc_include_result{data->name.data(), data->name.size(), data->content.data(),
                                      data->content.size(), data};
}

shaderc_include_result* failed(IncludeData* data, const std::string& why) {
    std::cout << "ShaderIncluder: " << why << std::endl;
    // An empty source name tells the compiler the inclusion failed; the content becomes its message.
    data->name.clear();
    data->content = why;
    return resultOf(data);
}

} // namespace

shaderc_include_result* ShaderIncluder::GetInclude(const char* requestedSource, shaderc_include_type,
                                                   const char*, size_t includeDepth) {
    auto* data = new IncludeData{requestedSource, {}};
    if (includeDepth > maxIncludeDepth) {
        return failed(data, data->name + ": include nested deeper than " + std::to_string(maxIncludeDepth) +
                                " levels");
    }
    try {
        readFile(baseDirectory + data->name, data->content);
    } catch (const std::exception& error) {
        return failed(data, error.what());
    }
    return resultOf(data);
}

void ShaderIncluder::ReleaseInclude(shaderc_include_result* data) {
    delete static_cast<IncludeData*>(data->user_data);
    delete data;
}

} // namespace Vantor::RenderAPI
