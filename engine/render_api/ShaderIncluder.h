#pragma once

#include <shaderc/shaderc.hpp>

#include <string>

namespace Vantor::RenderAPI {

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

    std::string baseDirectory;
};

} // namespace Vantor::RenderAPI
