#include "FramePlan.h"
#include "MatrixNear.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Records a frame's commands as the renderer would receive them, with ids instead of records.
struct RecordingSink {
    struct Draw {
        char kind; // 'V' viewport, 'S' scissor, 'M' mesh, 'Q' full-screen
        int64_t geometry;
        uint32_t material;
        glm::mat4 model;
        bool operator==(const Draw& other) const {
            return kind == other.kind && geometry == other.geometry && material == other.material;
        }
    };
    using MaterialRef = uint32_t;

    void viewport(uint32_t, uint32_t) { draws.push_back({'V', -1, 0, glm::mat4(1.0f)}); }
    void scissor(uint32_t, uint32_t) { draws.push_back({'S', -1, 0, glm::mat4(1.0f)}); }
    MaterialRef material(uint32_t id) { return id; }
    Draw meshDraw(const glm::mat4& model, uint32_t geometry, MaterialRef material) {
        return {'M', geometry, material, model};
    }
    Draw screenDraw(MaterialRef material) { return {'Q', -1, material, glm::mat4(1.0f)}; }
    void add(const Draw& draw) { draws.push_back(draw); }

    std::vector<Draw> draws;
};

std::ostream& operator<<(std::ostream& out, const RecordingSink::Draw& d) {
    return out << d.kind << "(" << d.geometry << ", " << d.material << ")";
}

enum Material : uint32_t { Scene = 0, Fresnel = 1, Solid = 2, PostFx = 3, PostFx2 = 4, Hud0 = 5, Final = 13 };

DemoMaterials demoMaterials() {
    DemoMaterials m;
    m.scene = Scene;
    m.fresnel = Fresnel;
    m.solid = Solid;
    m.postfx = PostFx;
    m.postfx2 = PostFx2;
    for (uint32_t i = 0; i < 8; ++i) {
        m.hud[i] = Hud0 + i;
    }
    m.finalPage = Final;
    return m;
}

// Main scene: geometry 100 + i for mesh i; character 200, 201; drones 300 to 302.
class FrameDraws : public ::testing::Test {
protected:
    void SetUp() override {
        std::fill(std::begin(meshIndex), std::end(meshIndex), 0u);
        add(main, {"Windshields", "Hull", "HumanoidClones", "Vartelo", "Nivrel", "Tube02", "LowerPlate"},
            100);
        add(character, {"Body", "Helmet"}, 200);
        add(drones, {"DroneA", "DroneB", "DroneC"}, 300);
        initMeshIndexTable(meshIndex, main, MeshTableSize, meshNames);
    }
    void TearDown() override {
        for (SceneData* scene : {&main, &character, &drones}) {
            for (ImportedMesh* mesh : scene->meshes) {
                std::free(mesh->name);
                delete mesh;
            }
        }
    }
    static void add(SceneData& scene, const std::vector<std::string>& names, uint32_t firstGeometry) {
        for (const std::string& name : names) {
            scene.meshes.push_back(new ImportedMesh{strdup(name.c_str()), firstGeometry++});
        }
    }

    std::vector<RecordingSink::Draw> build(const FrameState& state) {
        RecordingSink sink;
        buildFrameDraws(sink, state, {&main, &character, &drones}, demoMaterials(), deferred);
        return sink.draws;
    }

    SceneData main, character, drones;
    std::vector<RecordingSink::Draw> deferred;
};

using D = RecordingSink::Draw;
D mesh(int64_t geometry, uint32_t material) {
    return {'M', geometry, material, {}};
}
D screen(uint32_t material) {
    return {'Q', -1, material, {}};
}

struct SceneIndexCase {
    const char* what;
    double sample;
    std::vector<D> draws;
};

class FrameDrawOrder : public FrameDraws, public ::testing::WithParamInterface<SceneIndexCase> {};

// Common part of every frame up to the character; the list in each case goes on from there.
std::vector<D> opening() {
    return {{'V', -1, 0, {}}, {'S', -1, 0, {}}, mesh(101, Scene), mesh(105, Scene),
            mesh(106, Scene), mesh(200, Scene), mesh(201, Scene)};
}

TEST_P(FrameDrawOrder, DrawsFollowTheSlotRulesInOrder) {
    const SceneIndexCase& c = GetParam();
    FrameState state;
    state.seconds = 40.0;
    state.sceneIndex = truncToInt32(c.sample);
    std::vector<D> expected = opening();
    expected.insert(expected.end(), c.draws.begin(), c.draws.end());
    expected.push_back(screen(PostFx));
    expected.push_back(screen(PostFx2));
    EXPECT_EQ(build(state), expected);
}

INSTANTIATE_TEST_SUITE_P(
    SceneIndex, FrameDrawOrder,
    ::testing::Values(
        SceneIndexCase{
            "s99", 99.0, {mesh(100, Fresnel), mesh(102, Fresnel), mesh(103, Solid), mesh(104, Solid)}},
        SceneIndexCase{"s100", 100.0, {mesh(100, Fresnel), mesh(102, Fresnel)}},
        SceneIndexCase{"s12", 12.0, {mesh(100, Fresnel), mesh(103, Solid), mesh(104, Solid)}},
        SceneIndexCase{
            "s1", 1.0, {mesh(300, Fresnel), mesh(301, Fresnel), mesh(302, Scene), mesh(100, Fresnel)}},
        SceneIndexCase{
            "sample1_9", 1.9, {mesh(300, Fresnel), mesh(301, Fresnel), mesh(302, Scene), mesh(100, Fresnel)}},
        SceneIndexCase{"sample98_99", 98.99, {mesh(100, Fresnel)}},
        SceneIndexCase{"sampleMinus0_5", -0.5, {mesh(100, Fresnel)}}),
    [](const auto& info) { return std::string(info.param.what); });

const glm::vec3 AxisY(0.0f, 1.0f, 0.0f);

// Main-scene mesh i turned about Y, worked out from the music time without the plan's helpers.
glm::mat4 expectedTurn(uint32_t i, double seconds) {
    const float t8 = static_cast<float>(seconds * 0.800000011920929);
    const float angle = std::sin(static_cast<float>(i) * 0.2f + 0.995f * t8) * 0.5f * 3.1415927f;
    return glm::rotate(glm::mat4(1.0f), angle, AxisY);
}

glm::mat4 expectedBob(uint32_t i, double seconds) {
    const float lift = static_cast<float>(std::sin(static_cast<double>(i) + seconds) * 5.0);
    return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, lift, 0.0f));
}

glm::mat4 expectedDrone(uint32_t j, double seconds) {
    const float height = static_cast<float>(std::sin(static_cast<double>(j) + seconds) * 5.0 + 80.0);
    const float phase = static_cast<float>(j) * 0.05f;
    const float yaw = std::sin(static_cast<float>(seconds * 0.5 + phase)) * 3.1415927f;
    const float tilt = std::sin(static_cast<float>(seconds * 0.15000000596046448 + phase)) * 0.7853982f;
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, height, 0.0f));
    model = glm::rotate(model, yaw, AxisY);
    model = glm::rotate(model, tilt, glm::normalize(glm::vec3(1.0f, 0.0f, 1.0f)));
    return glm::scale(model, glm::vec3(1.6f));
}

TEST_F(FrameDraws, ModelMatricesOfAnimatedMeshesCharacterAndDrones) {
    const double seconds = 2.7;
    FrameState state;
    state.seconds = seconds;
    state.sceneIndex = 1;
    state.object = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, 2.5f, 3.5f)), 0.3f, AxisY);
    std::vector<D> draws = build(state);

    auto modelOf = [&draws](int64_t geometry) {
        for (const D& d : draws) {
            if (d.geometry == geometry) {
                return d.model;
            }
        }
        ADD_FAILURE() << "no draw of geometry " << geometry;
        return glm::mat4(0.0f);
    };
    EXPECT_EQ(modelOf(100), glm::mat4(1.0f));
    EXPECT_EQ(modelOf(101), glm::mat4(1.0f));
    expectMatNear(modelOf(105), expectedTurn(5, seconds) * expectedBob(5, seconds));
    expectMatNear(modelOf(106), expectedTurn(6, seconds));
    const glm::mat4 character = state.object * glm::scale(glm::mat4(1.0f), glm::vec3(1.6f));
    expectMatNear(modelOf(200), character);
    expectMatNear(modelOf(201), character);
    for (uint32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE("drone " + std::to_string(j));
        expectMatNear(modelOf(300 + j), expectedDrone(j, seconds));
    }
    // Lifted along the world Y axis, whatever the turn.
    const glm::vec4 origin = modelOf(105) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(origin.y, static_cast<float>(std::sin(5.0 + seconds) * 5.0));
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-6f);

    // At 0 s the first drone hovers at 80 without turning or tilting.
    state.seconds = 0.0;
    const glm::mat4 hovering =
        glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 80.0f, 0.0f)), glm::vec3(1.6f));
    draws = build(state);
    EXPECT_EQ(modelOf(300), hovering);
}

TEST_F(FrameDraws, DeferredListIsRefilledEachFrame) {
    FrameState state;
    state.sceneIndex = 99;
    build(state);
    EXPECT_EQ(deferred.size(), 4u);
    state.sceneIndex = 0;
    build(state);
    EXPECT_EQ(deferred.size(), 1u);
}

struct OverlayCase {
    double seconds;
    Overlay overlay;
};

TEST(FrameOverlay, HudAndClosingImageFollowTheMusicTime) {
    const OverlayCase cases[] = {
        {6.99, Overlay::None},       {7.0, Overlay::Hud},           {30.0, Overlay::Hud},
        {30.01, Overlay::None},      {60.0, Overlay::None},         {95.49, Overlay::None},
        {95.5, Overlay::Hud},        {107.0, Overlay::Hud},         {107.01, Overlay::FinalPage},
        {500.0, Overlay::FinalPage}, {std::nan(""), Overlay::None},
    };
    for (const OverlayCase& c : cases) {
        EXPECT_EQ(overlayAt(c.seconds), c.overlay) << c.seconds << " s";
    }
}

TEST_F(FrameDraws, OverlayDrawComesLastWithTheChosenImage) {
    FrameState state;
    state.hudFrame = 3;
    state.seconds = 8.0;
    EXPECT_EQ(build(state).back(), screen(Hud0 + 3));
    state.seconds = 107.01;
    EXPECT_EQ(build(state).back(), screen(Final));
    state.seconds = 50.0;
    EXPECT_EQ(build(state).back(), screen(PostFx2));
}

TEST(FrameClock, SceneIndexTruncatesTowardZeroAndSaturates) {
    const std::pair<double, int32_t> cases[] = {
        {1.9, 1},
        {98.99, 98},
        {-0.5, 0},
        {-1.9, -1},
        {99.0, 99},
        {std::nan(""), 0},
        {1e20, std::numeric_limits<int32_t>::max()},
        {-1e20, std::numeric_limits<int32_t>::min()},
    };
    for (const auto& [sample, s] : cases) {
        EXPECT_EQ(truncToInt32(sample), s) << sample;
    }
}

TEST(FrameProjection, MatchesTheRightHandedMinusOneToOneDepthWithYFlipped) {
    const glm::mat4 p = projectionMatrix(90.0f, 2.0f);
    const float t = std::tan(0.01745329238474369f * 90.0f * 0.5f);
    EXPECT_EQ(p[0][0], 1.0f / (2.0f * t));
    EXPECT_EQ(p[1][1], -(1.0f / t));
    EXPECT_EQ(p[2][2], -1.0001999139785767f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_EQ(p[3][2], -0.20002000033855438f);
    for (auto [c, r] :
         {std::pair{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 3}}) {
        EXPECT_EQ(p[c][r], 0.0f) << c << "," << r;
    }
    // A point on the near plane maps to depth -1, one on the far plane to +1.
    const glm::vec4 nearPoint = p * glm::vec4(0.0f, 0.0f, -0.1f, 1.0f);
    const glm::vec4 farPoint = p * glm::vec4(0.0f, 0.0f, -1000.0f, 1.0f);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);
}

TEST(FrameObject, TranslatesThenTurnsAboutYThenTiltsAboutX) {
    const float wobble = 0.25f;
    const glm::mat4 object = objectMatrix(1.0, 2.0, 3.0, 90.0, wobble);
    const glm::vec4 origin = object * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(origin.x, 1.0f);
    EXPECT_FLOAT_EQ(origin.y, 2.25f);
    EXPECT_FLOAT_EQ(origin.z, 3.0f);
    const float tilt = (wobble * 5.0f + 25.0f) * 0.01745329238474369f;
    const glm::vec4 up = object * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(up.x, std::sin(tilt), 1e-6f);
    EXPECT_NEAR(up.y, std::cos(tilt), 1e-6f);
    EXPECT_NEAR(up.z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(wobbleAt(0.25 * M_PI), 0.5f);
}

TEST(FrameUniformBlock, HoldsCameraClockScreenAndEffects) {
    ViewState view;
    view.eye = glm::vec3(1.0f, 4.0f, 13.0f);
    view.view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -5.0f));
    const glm::mat4 projection = projectionMatrix(60.0f, 800.0f / 600.0f);
    const FrameUniforms block = frameUniformsFor(view, projection, 12.3456789012, 0.3, 0.7, 800, 600, 0.8f);
    EXPECT_EQ(block.viewProjection, projection * view.view);
    EXPECT_EQ(block.view, view.view);
    EXPECT_EQ(block.cameraPosition, view.eye);
    EXPECT_EQ(block.time, static_cast<float>(12.3456789012));
    EXPECT_EQ(block.screenWidth, 800.0f);
    EXPECT_EQ(block.screenHeight, 600.0f);
    EXPECT_EQ(block.invScreenWidth, 0.00125f);
    EXPECT_EQ(block.invScreenHeight, 1.0f / 600.0f);
    EXPECT_EQ(block.gamma, 0.8f);
    EXPECT_EQ(block.fadeValue, 0.3f);
    EXPECT_EQ(block.flashValue, 0.7f);
}

} // namespace
