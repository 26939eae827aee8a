#pragma once

#include <shaderc/shaderc.hpp>

#include <string>

namespace Vantor::RenderAPI {

struct IncludeData;

// Resolves #include directives of run-time compiled shaders. Every name, in either form and at any
// depth, is looked up directly under baseDirectory, not relative to the including file.
class ShaderIncluder : public shaderc::CompileOptions::IncluderInterface {
public:
    explicit ShaderIncluder(std::string baseDirectory) : baseDirectory(std::move(baseDirectory)) {}

    shaderc_include_result* GetInclude(const char* requestedSource, shaderc_include_type type,
                                       const char* requestingSource, size_t includeDepth) override;
    void ReleaseInclude(shaderc_include_result* data) override;

    // Deeper than any real shader tree; an include cycle reaches it at once and then fails the compilation
    // instead of growing without end.
    static constexpr size_t maxIncludeDepth = 32;
    // The includes one compilation may ask for, each refused branch counted too. The demo's shaders make two;
    // a file that includes itself twice would make 2^33 within the depth limit.
    static constexpr size_t maxIncludes = 1024;

    std::string baseDirectory;

private:
    shaderc_include_result* refuse(IncludeData* data, const std::string& why);

    // An includer serves one compilation: the renderer installs a new one on each compilation's options.
    size_t includes = 0;
    bool refusalReported = false;
};

} // namespace Vantor::RenderAPI
