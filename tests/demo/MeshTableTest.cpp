/*
 * Checks initMeshIndexTable and isMeshInTable. The first writes, into the shared meshIndex array,
 * the index of the last scene mesh bearing each slot's name. The second maps a mesh index back to
 * the lowest slot holding it, or -1. SetUp zeroes meshIndex so each test starts from the same
 * entries, and each scene is built by appending named meshes to the fake.
 */
#include "MeshTable.h"
#include "FakeScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace {

class MeshTableTest : public ::testing::Test {
protected:
    void SetUp() override { std::fill(std::begin(meshIndex), std::end(meshIndex), 0u); }

    void addMeshes(std::initializer_list<const char*> names) { fake.add(names, 0); }

    FakeScene fake;
    const SceneData& scene = fake.data;
};

TEST_F(MeshTableTest, EverySlotHoldsTheLastMeshOfItsName) {
    const char* const names[MeshTableSize] = {
        "Windshields",   "HumanoidClones", "Vartelo",      "Oskrin",       "Belmuth",
        "Tazzor",        "Nivrel",         "Tube02",       "Cylinder.008", "LowerPlate",
        "Icosphere.001", "Cylinder.017",   "Cylinder.002", "Cylinder.004", "Cylinder.005",
    };
    for (uint32_t k = 0; k < MeshTableSize; ++k) {
        EXPECT_STREQ(meshNames[k], names[k]) << "slot " << k;
    }
    // Every table name, in reverse, after a mesh without a slot; "Tazzor" also appears once more at the end.
    addMeshes({"Hull"});
    // Hull takes mesh 0, names[14] down to names[0] take meshes 1 to 15, and the extra Tazzor
    // becomes mesh 16.
    for (int k = static_cast<int>(MeshTableSize) - 1; k >= 0; --k) {
        addMeshes({names[k]});
    }
    addMeshes({"Tazzor"});
    initMeshIndexTable(meshIndex, scene, MeshTableSize, meshNames);

    for (uint32_t k = 0; k < MeshTableSize; ++k) {
        // Slot k gets mesh 15 - k, except slot 5 (Tazzor), which gets 16, the later of its two
        // meshes.
        const uint32_t expected = k == 5 ? 16 : MeshTableSize - k;
        EXPECT_EQ(meshIndex[k], expected) << names[k];
        EXPECT_EQ(isMeshInTable(expected), static_cast<int>(k)) << names[k];
    }
    const uint32_t earlierTazzor = MeshTableSize - 5;
    // The earlier Tazzor, mesh 10, was overwritten in slot 5 and now has no slot.
    EXPECT_EQ(isMeshInTable(earlierTazzor), -1);
    EXPECT_EQ(isMeshInTable(0), -1) << "mesh 0 bears no table name and every slot was matched";
}

TEST_F(MeshTableTest, NamesMatchCaseSensitivelyAndWhole) {
    // Only exact, case-matching names count; meshes 1 to 3 differ by case, a trailing space or a
    // missing character.
    addMeshes({"Windshields", "windshields", "Vartelo ", "Cylinder.00", "Oskrin"});
    initMeshIndexTable(meshIndex, scene, MeshTableSize, meshNames);
    EXPECT_EQ(meshIndex[0], 0u);
    EXPECT_EQ(meshIndex[3], 4u);
    for (uint32_t mesh : {1u, 2u, 3u}) {
        EXPECT_EQ(isMeshInTable(mesh), -1) << scene.meshes[mesh]->name;
    }
}

TEST_F(MeshTableTest, UnmatchedSlotsKeepTheirEntry) {
    meshIndex[4] = 9;
    addMeshes({"Hull", "Vartelo"});
    initMeshIndexTable(meshIndex, scene, MeshTableSize, meshNames);
    EXPECT_EQ(meshIndex[2], 1u);
    EXPECT_EQ(meshIndex[4], 9u);
    // Slot 0 never matched and still holds 0, so mesh 0 takes the lowest slot holding 0.
    EXPECT_EQ(isMeshInTable(0), 0);
    EXPECT_EQ(isMeshInTable(9), 4);
    EXPECT_EQ(isMeshInTable(1), 2);
}

TEST_F(MeshTableTest, EmptySceneOrZeroCountWritesNothing) {
    // Entries of 7 must survive both an empty scene and a count of 0.
    std::fill(std::begin(meshIndex), std::end(meshIndex), 7u);
    initMeshIndexTable(meshIndex, scene, MeshTableSize, meshNames);
    addMeshes({"Windshields", "Nivrel"});
    initMeshIndexTable(meshIndex, scene, 0, meshNames);
    for (uint32_t entry : meshIndex) {
        EXPECT_EQ(entry, 7u);
    }
}

TEST_F(MeshTableTest, IndexHeldByTwoSlotsGivesTheLowerSlot) {
    meshIndex[3] = 5;
    meshIndex[11] = 5;
    std::fill(std::begin(meshIndex), std::begin(meshIndex) + 3, 1u);
    std::fill(std::begin(meshIndex) + 4, std::begin(meshIndex) + 11, 1u);
    std::fill(std::begin(meshIndex) + 12, std::end(meshIndex), 1u);
    // Slots 3 and 11 both hold 5, and the lower one wins. No slot holds 0, so mesh 0 gives -1.
    EXPECT_EQ(isMeshInTable(5), 3);
    EXPECT_EQ(isMeshInTable(0), -1);
}

} // namespace
