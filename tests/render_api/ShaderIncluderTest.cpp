/*
 * Tests the ShaderIncluder that resolves GLSL include directives for shaderc, both through whole
 * compilations and by calling GetInclude and ReleaseInclude directly. compile() installs a fresh
 * includer on each call, so its limits start over with each compilation. The direct tests keep one
 * includer object, whose include count and report-once state carry across calls. A failed include
 * comes back as a result with an empty source name and the reason as its content, which shaderc
 * turns into a compilation error.
 */
#include "render_api/ShaderIncluder.h"

#include "BoundedChild.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>
#include <shaderc/shaderc.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using Vantor::RenderAPI::ShaderIncluder;

class ShaderIncluderTest : public ::testing::Test {
protected:
    // Compiles a fragment shader with the includer installed the way the renderer installs it.
    shaderc::SpvCompilationResult compile(const std::string& source) {
        shaderc::Compiler compiler;
        shaderc::CompileOptions options;
        options.SetIncluder(std::make_unique<ShaderIncluder>("data/Shaders/"));
        // The source is named shader_src, the name RendererTest expects at the start of compiler
        // messages.
        return compiler.CompileGlslToSpv(source.data(), source.size(), shaderc_fragment_shader, "shader_src",
                                         "main", options);
    }

    TestSupport::ScratchDirectory dir;
};

const char* const fragmentHeader = "#version 450\n#extension GL_GOOGLE_include_directive : require\n";

TEST_F(ShaderIncluderTest, QuotedAndAngleFormsReadTheShaderFolder) {
    dir.write("data/Shaders/colour.glsl", "vec4 colour() { return vec4(1.0, 0.0, 0.0, 1.0); }\n");
    dir.write("data/Shaders/scale.glsl", "float scale() { return 0.5; }\n");
    // Same names next to the working directory must not be what is read.
    dir.write("colour.glsl", "this does not compile\n");

    const auto result =
        compile(std::string(fragmentHeader) + "#include \"colour.glsl\"\n#include <scale.glsl>\n"
                                              "layout(location = 0) out vec4 outColor;\n"
                                              "void main() { outColor = colour() * scale(); }\n");
    EXPECT_EQ(result.GetCompilationStatus(), shaderc_compilation_status_success) << result.GetErrorMessage();
}

TEST_F(ShaderIncluderTest, NestedIncludeIsFoundInTheShaderFolderNotBesideItsIncluder) {
    dir.write("data/Shaders/lib/outer.glsl", "#include \"inner.glsl\"\nfloat outer() { return inner(); }\n");
    dir.write("data/Shaders/inner.glsl", "float inner() { return 1.0; }\n");
    // This broken copy beside outer.glsl would fail the compilation if includes were resolved
    // relative to the including file.
    dir.write("data/Shaders/lib/inner.glsl", "this does not compile\n");

    const auto result = compile(std::string(fragmentHeader) + "#include \"lib/outer.glsl\"\n"
                                                              "layout(location = 0) out vec4 outColor;\n"
                                                              "void main() { outColor = vec4(outer()); }\n");
    EXPECT_EQ(result.GetCompilationStatus(), shaderc_compilation_status_success) << result.GetErrorMessage();
}

TEST_F(ShaderIncluderTest, ResultNamesTheRequestedFileAndHoldsItsWholeText) {
    // Built with an explicit length, so an embedded NUL and the text after it are part of the
    // file; the result must carry every byte.
    const std::string text("float f() { return 2.0; }\n\0tail", 32);
    dir.write("data/Shaders/f.glsl", text);
    ShaderIncluder includer("data/Shaders/");

    testing::internal::CaptureStdout();
    shaderc_include_result* result =
        includer.GetInclude("f.glsl", shaderc_include_type_relative, "shader_src", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result->source_name, result->source_name_length), "f.glsl");
    EXPECT_EQ(std::string(result->content, result->content_length), text);
    EXPECT_NE(result->user_data, nullptr);
    // Every result, found or refused, is handed back through ReleaseInclude.
    includer.ReleaseInclude(result);
}

TEST_F(ShaderIncluderTest, MissingFileIsReportedAndFailsTheCompilation) {
    ShaderIncluder includer("data/Shaders/");
    testing::internal::CaptureStdout();
    shaderc_include_result* result =
        includer.GetInclude("absent.glsl", shaderc_include_type_standard, "x", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ShaderIncluder: failed to open file!\n");
    ASSERT_NE(result, nullptr);
    // An empty source name is how shaderc marks a failed include; the content then holds the
    // reason.
    EXPECT_EQ(result->source_name_length, 0u);
    EXPECT_EQ(std::string(result->content, result->content_length), "failed to open file!");
    includer.ReleaseInclude(result);

    // The angle form is asked for once; the quoted form is retried as an angle include by the compiler,
    // so it is reported once per attempt.
    const struct {
        const char* directive;
        const char* report;
    } forms[] = {
        {"#include <absent.glsl>\n", "ShaderIncluder: failed to open file!\n"},
        {"#include \"absent.glsl\"\n",
         "ShaderIncluder: failed to open file!\nShaderIncluder: failed to open file!\n"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.directive);
        testing::internal::CaptureStdout();
        const auto compiled = compile(std::string(fragmentHeader) + form.directive + "void main() {}\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), form.report);
        EXPECT_NE(compiled.GetCompilationStatus(), shaderc_compilation_status_success);
        EXPECT_NE(compiled.GetErrorMessage().find("failed to open file!"), std::string::npos)
            << compiled.GetErrorMessage();
    }
}

// Pairs what the includer printed while refusing with the message carried in the failed result.
struct Refusal {
    std::string printed; // what the includer printed while refusing
    std::string why;     // the failed include's message
};

// Asks for `name`, which must be refused with a message naming it; the result is released again.
Refusal refusalOf(ShaderIncluder& includer, const char* name, size_t depth) {
    testing::internal::CaptureStdout();
    // The result is dereferenced at once, so the includer must return a result even when refusing.
    shaderc_include_result* result = includer.GetInclude(name, shaderc_include_type_relative, "x", depth);
    Refusal refusal{testing::internal::GetCapturedStdout(),
                    std::string(result->content, result->content_length)};
    EXPECT_EQ(result->source_name_length, 0u) << name;
    EXPECT_NE(refusal.why.find(name), std::string::npos) << refusal.why;
    includer.ReleaseInclude(result);
    return refusal;
}

TEST_F(ShaderIncluderTest, IncludeNestedTooDeepIsRefusedNamingTheFile) {
    dir.write("data/Shaders/deep.glsl", "float deep() { return 1.0; }\n");
    ShaderIncluder includer("data/Shaders/");

    testing::internal::CaptureStdout();
    // 32 levels deep is the deepest nesting taken.
    shaderc_include_result* deepest =
        includer.GetInclude("deep.glsl", shaderc_include_type_relative, "x", 32);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(std::string(deepest->source_name, deepest->source_name_length), "deep.glsl");
    includer.ReleaseInclude(deepest);

    // Depth 33 is one past the deepest nesting taken, so it is the first refusal and is printed as
    // the prefix, the message and a line end.
    const Refusal refused = refusalOf(includer, "deep.glsl", 33);
    EXPECT_EQ(refused.printed, "ShaderIncluder: " + refused.why + "\n");

    // A compilation reports its first refusal only, however many branches are refused.
    const Refusal again = refusalOf(includer, "deep.glsl", 40);
    EXPECT_EQ(again.printed, "");
    EXPECT_EQ(again.why, refused.why);
}

TEST_F(ShaderIncluderTest, IncludesBeyondTheBoundOfOneCompilationAreRefusedNamingTheFile) {
    dir.write("data/Shaders/part.glsl", "float part() { return 1.0; }\n");
    ShaderIncluder includer("data/Shaders/");

    // One compilation may make 1024 includes.
    int taken = 0;
    testing::internal::CaptureStdout();
    // 1024 standard includes at depth 1 all succeed and print nothing, each released at once, so
    // the next request is the 1025th and the first refused.
    for (int i = 0; i < 1024; ++i) {
        shaderc_include_result* result =
            includer.GetInclude("part.glsl", shaderc_include_type_standard, "x", 1);
        taken += std::string(result->source_name, result->source_name_length) == "part.glsl" ? 1 : 0;
        includer.ReleaseInclude(result);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(taken, 1024);

    const Refusal refused = refusalOf(includer, "part.glsl", 1);
    EXPECT_EQ(refused.printed, "ShaderIncluder: " + refused.why + "\n");
    // Every later include is refused too, naming its own file, and the refusal is not printed again.
    EXPECT_EQ(refusalOf(includer, "other.glsl", 1).printed, "");
}

TEST_F(ShaderIncluderTest, IncludeOfADirectoryFailsTheCompilationNamingIt) {
    dir.write("data/Shaders/lighting/shade.glsl", "float shade() { return 1.0; }\n");

    testing::internal::CaptureStdout();
    // lighting is a folder holding a shader, not a file: it is reported like a missing file, and
    // the compiler's message names it.
    const auto compiled = compile(std::string(fragmentHeader) + "#include <lighting>\nvoid main() {}\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ShaderIncluder: failed to open file!\n");
    EXPECT_NE(compiled.GetCompilationStatus(), shaderc_compilation_status_success);
    EXPECT_NE(compiled.GetErrorMessage().find("lighting"), std::string::npos) << compiled.GetErrorMessage();
}

TEST_F(ShaderIncluderTest, IncludeTooLargeToHoldIsAFailedInclude) {
    // Sparse, so it takes no room on disk, and larger than the address space the test leaves itself.
    std::filesystem::resize_file(dir.write("data/Shaders/huge.glsl", ""), 4ull << 30);
    ShaderIncluder includer("data/Shaders/");
    shaderc_include_result* result = nullptr;
    testing::internal::CaptureStdout();
    {
        const TestSupport::AddressSpaceBound bound;
        // Running out of room while reading must not throw but become a failed include.
        EXPECT_NO_THROW(result = includer.GetInclude("huge.glsl", shaderc_include_type_standard, "x", 1));
    }
    const std::string printed = testing::internal::GetCapturedStdout();

    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->source_name_length, 0u);
    // The printed line is the prefix, the result's own message and a line end.
    EXPECT_EQ(printed, "ShaderIncluder: " + std::string(result->content, result->content_length) + "\n");
    includer.ReleaseInclude(result);
}

} // namespace
