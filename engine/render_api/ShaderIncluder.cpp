#include "render_api/ShaderIncluder.h"

#include "utils/Utilities.h"

#include <exception>
#include <iostream>
#include <string>

namespace Vantor::RenderAPI {

// Backs one include result: the result points into these strings until it is released.
struct IncludeData {
    std::string name;
    std::string content;
};

namespace {

shaderc_include_result* resultOf(IncludeData* data) {
    return new shaderc_include_result{data->name.data(), data->name.size(), data->content.data(),
                                      data->content.size(), data};
}

void report(const std::string& why) {
    std::cout << "ShaderIncluder: " << why << std::endl;
}

shaderc_include_result* failed(IncludeData* data, const std::string& why) {
    // An empty source name tells the compiler the inclusion failed; the content becomes its message.
    data->name.clear();
    data->content = why;
    return resultOf(data);
}

} // namespace

shaderc_include_result* ShaderIncluder::GetInclude(const char* requestedSource, shaderc_include_type,
                                                   const char*, size_t includeDepth) {
    auto* data = new IncludeData{requestedSource, {}};
    if (++includes > maxIncludes) {
        return refuse(data, data->name + ": more than " + std::to_string(maxIncludes) +
                                " includes in one compilation");
    }
    if (includeDepth > maxIncludeDepth) {
        return refuse(data, data->name + ": include nested deeper than " + std::to_string(maxIncludeDepth) +
                                " levels");
    }
    try {
        readFile(baseDirectory + data->name, data->content);
    } catch (const std::exception& error) {
        report(error.what());
        return failed(data, error.what());
    }
    return resultOf(data);
}

shaderc_include_result* ShaderIncluder::refuse(IncludeData* data, const std::string& why) {
    // A runaway tree is refused on every branch it has left; one line says why.
    if (!refusalReported) {
        report(why);
        refusalReported = true;
    }
    return failed(data, why);
}

void ShaderIncluder::ReleaseInclude(shaderc_include_result* data) {
    delete static_cast<IncludeData*>(data->user_data);
    delete data;
}

} // namespace Vantor::RenderAPI
