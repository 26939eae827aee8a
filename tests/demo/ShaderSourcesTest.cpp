/*
 * Compiles every demo shader with shaderc, as the renderer does, with includes resolved from
 * data/Shaders through ShaderIncluder. The working directory is the source tree for the whole
 * fixture. memberOffsets walks the SPIR-V words to read the byte offsets the compiler gave each
 * member of a named block. The second test compares these with the offsets of the C++ structures
 * the CPU fills.
 */
#include "FrameUniforms.h"
#include "WorkingDirectory.h"

#include "render_api/ShaderIncluder.h"
#include "utils/Utilities.h"

#include <gtest/gtest.h>
#include <shaderc/shaderc.hpp>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The shaders are read relative to the working directory, as the demo reads them.
class ShaderSources : public ::testing::Test {
protected:
    // Compiled as the renderer compiles: shaderc's defaults and includes from the shader folder.
    static std::vector<uint32_t> compile(const std::string& path, shaderc_shader_kind kind,
                                         std::string& errors) {
        std::string source;
        readFile(path, source);
        shaderc::Compiler compiler;
        shaderc::CompileOptions options;
        // A relative folder, so include resolution depends on the fixture's working directory.
        options.SetIncluder(std::make_unique<Vantor::RenderAPI::ShaderIncluder>("data/Shaders/"));
        const shaderc::SpvCompilationResult result =
            compiler.CompileGlslToSpv(source.data(), source.size(), kind, "shader_src", "main", options);
        // The message is kept even on success, so warnings reach the caller. The first test
        // requires it to be empty.
        errors = result.GetErrorMessage();
        if (result.GetCompilationStatus() != shaderc_compilation_status_success) {
            // An empty word list signals failure. Valid SPIR-V always has at least its header.
            return {};
        }
        return {result.cbegin(), result.cend()};
    }

    const TestSupport::WorkingDirectory inSources{VANTOR_SOURCE_DIR};
};

// Member offsets of the struct type that SPIR-V names `name`.
std::vector<uint32_t> memberOffsets(const std::vector<uint32_t>& spirv, const char* name) {
    constexpr uint32_t OpName = 5, OpMemberDecorate = 72, DecorationOffset = 35;
    uint32_t typeId = 0;
    std::map<uint32_t, uint32_t> offsets;
    // The first pass finds the type's id by name and the second collects its member decorations,
    // so the result does not depend on instruction order.
    for (int pass = 0; pass < 2; ++pass) {
        // Word 5 is the first instruction, past the five-word module header.
        for (size_t at = 5; at < spirv.size();) {
            const uint32_t opcode = spirv[at] & 0xffff;
            // An instruction's first word holds its opcode in the low 16 bits and its length in
            // words in the high 16.
            const uint32_t count = spirv[at] >> 16;
            if (count == 0) {
                // A zero length would never advance the loop, so the walk stops there.
                break;
            }
            if (pass == 0 && opcode == OpName &&
                std::strcmp(reinterpret_cast<const char*>(&spirv[at + 2]), name) == 0) {
                typeId = spirv[at + 1];
            }
            // OpMemberDecorate carries the type id, the member index, the decoration and then the
            // offset literal.
            if (pass == 1 && opcode == OpMemberDecorate && spirv[at + 1] == typeId &&
                spirv[at + 3] == DecorationOffset) {
                // Keyed by member index, so the result comes out in member order. For
                // DrawConstants this gives {0, 64}.
                offsets[spirv[at + 2]] = spirv[at + 4];
            }
            at += count;
        }
    }
    std::vector<uint32_t> result;
    for (const auto& [member, offset] : offsets) {
        result.push_back(offset);
    }
    return result;
}

TEST_F(ShaderSources, EveryShaderCompilesWithItsIncludes) {
    const std::pair<const char*, shaderc_shader_kind> shaders[] = {
        {"data/Shaders/vsh_scene.glsl", shaderc_vertex_shader},
        {"data/Shaders/vsh_fullscreenquad.glsl", shaderc_vertex_shader},
        {"data/Shaders/fsh_scene.glsl", shaderc_fragment_shader},
        {"data/Shaders/fsh_fresnel.glsl", shaderc_fragment_shader},
        {"data/Shaders/fsh_solid.glsl", shaderc_fragment_shader},
        {"data/Shaders/fsh_postfx.glsl", shaderc_fragment_shader},
        {"data/Shaders/fsh_postfx2.glsl", shaderc_fragment_shader},
        {"data/Shaders/fsh_hud.glsl", shaderc_fragment_shader},
        {"data/Shaders/fsh_image.glsl", shaderc_fragment_shader},
    };
    for (const auto& [path, kind] : shaders) {
        std::string errors;
        EXPECT_FALSE(compile(path, kind, errors).empty()) << path << ":\n" << errors;
        EXPECT_EQ(errors, "") << path;
    }
}

TEST_F(ShaderSources, BlockLayoutsMatchWhatTheCpuWrites) {
    std::string errors;
    const std::vector<uint32_t> spirv = compile("data/Shaders/vsh_scene.glsl", shaderc_vertex_shader, errors);
    ASSERT_FALSE(spirv.empty()) << errors;

    // Listed in declaration order, which must equal the block's member order in the shader for the
    // comparison to line up.
    const std::vector<uint32_t> frame = {
        offsetof(FrameUniforms, viewProjection), offsetof(FrameUniforms, view),
        offsetof(FrameUniforms, cameraPosition), offsetof(FrameUniforms, time),
        offsetof(FrameUniforms, screenWidth),    offsetof(FrameUniforms, screenHeight),
        offsetof(FrameUniforms, invScreenWidth), offsetof(FrameUniforms, invScreenHeight),
        offsetof(FrameUniforms, gamma),          offsetof(FrameUniforms, fadeValue),
        offsetof(FrameUniforms, flashValue),
    };
    EXPECT_EQ(memberOffsets(spirv, "FrameUniforms"), frame);
    // The renderer pushes the model matrix at 0 and its normal matrix at 64.
    EXPECT_EQ(memberOffsets(spirv, "DrawConstants"), (std::vector<uint32_t>{0, 64}));
}

} // namespace
