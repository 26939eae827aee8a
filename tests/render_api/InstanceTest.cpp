/*
 * Tests the Vulkan instance wrapper against what GLFW and the loader report. Without validation
 * the instance must enable exactly GLFW's required extensions, no layers, and fixed application
 * info. With validation it enables a single layer and passes that same list to each Device it
 * enumerates. Name lookups match only exact strings. enumerateDevices appends one Device per
 * physical device, in the loader's order. Every test brackets its work with glfwInit and
 * glfwTerminate, because GLFW's extension query needs an initialised library.
 */
#include <GLFW/glfw3.h>

#include "VulkanFixture.h"
#include "render_api/Instance.h"

using namespace Vantor::RenderAPI;

namespace {

class InstanceTest : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test before any Instance is built if GLFW cannot start.
    void SetUp() override { ASSERT_EQ(glfwInit(), GLFW_TRUE); }
    void TearDown() override { glfwTerminate(); }
};

// Copies GLFW's C-string array into strings so it can be compared with Instance::extensions by ==,
// and in order.
std::vector<std::string> glfwRequired() {
    uint32_t count = 0;
    const char** names = glfwGetRequiredInstanceExtensions(&count);
    return std::vector<std::string>(names, names + count);
}

} // namespace

TEST_F(InstanceTest, EnablesExactlyWhatGlfwNeedsAndNoLayerWithoutValidation) {
    Instance instance(false);
    ASSERT_NE(instance.instance, VK_NULL_HANDLE);
    EXPECT_FALSE(instance.enableValidation);
    EXPECT_TRUE(instance.layers.empty());
    ASSERT_FALSE(glfwRequired().empty());
    EXPECT_EQ(instance.extensions, glfwRequired());
    EXPECT_EQ(instance.glfwExtensionCount, glfwRequired().size());
    EXPECT_EQ(instance.createInfo.enabledLayerCount, 0u);
    EXPECT_EQ(instance.createInfo.enabledExtensionCount, instance.extensions.size());

    EXPECT_STREQ(instance.appInfo.pApplicationName, "Quorlen");
    EXPECT_STREQ(instance.appInfo.pEngineName, "Corvel");
    EXPECT_EQ(instance.appInfo.applicationVersion, 0u);
    EXPECT_EQ(instance.appInfo.engineVersion, 0x1000u);
    EXPECT_EQ(instance.appInfo.apiVersion, VK_MAKE_API_VERSION(0, 1, 4, 0));
}

TEST_F(InstanceTest, ValidationEnablesTheOneLayerEveryDeviceGets) {
    Instance instance(true);
    // If the validation layer is missing, the instance must fall back to no layers rather than
    // fail, and the rest of the test is skipped.
    if (!instance.hasInstanceLayer("VK_LAYER_KHRONOS_validation")) {
        EXPECT_TRUE(instance.layers.empty());
        GTEST_SKIP() << "no validation layer installed";
    }
    EXPECT_EQ(instance.layers, std::vector<std::string>{"VK_LAYER_KHRONOS_validation"});
    EXPECT_EQ(instance.createInfo.enabledLayerCount, 1u);

    std::vector<Device*> devices;
    // With no surface, enumerateDevices still appends one heap-allocated Device per physical
    // device, and the caller deletes each one.
    instance.enumerateDevices(VK_NULL_HANDLE, devices);
    ASSERT_FALSE(devices.empty());
    for (Device* device : devices) {
        EXPECT_EQ(device->layers, instance.layers);
        delete device;
    }
}

TEST_F(InstanceTest, NamesMatchOnlyExactly) {
    Instance instance(false);
    ASSERT_FALSE(instance.availableExtensions.empty());
    const std::string extension = instance.availableExtensions.front().extensionName;
    ASSERT_FALSE(instance.availableLayers.empty());
    const std::string layer = instance.availableLayers.back().layerName;

    EXPECT_TRUE(instance.hasInstanceExt(extension));
    EXPECT_TRUE(instance.hasInstanceLayer(layer));
    // Near misses are the empty string, the name with its last character dropped, the name with
    // "_" appended, and the name with its first two characters replaced by lowercase "vk".
    // Together they show the match is neither a prefix match nor case-insensitive.
    for (const std::string& near : {std::string(), extension.substr(0, extension.size() - 1), extension + "_",
                                    std::string("vk") + extension.substr(2)}) {
        EXPECT_FALSE(instance.hasInstanceExt(near)) << near;
    }
    EXPECT_FALSE(instance.hasInstanceLayer(extension));
    EXPECT_FALSE(instance.hasInstanceExt(layer));

    // hasInstanceExt searches availableExtensions as it stands now, so emptying the list must make
    // a name that was found before fail.
    instance.availableExtensions.clear();
    EXPECT_FALSE(instance.hasInstanceExt(extension));
}

TEST_F(InstanceTest, DevicesAreAppendedInTheLoadersOrder) {
    Instance instance(false);
    uint32_t count = 0;
    ASSERT_EQ(vkEnumeratePhysicalDevices(instance.instance, &count, nullptr), VK_SUCCESS);
    std::vector<VkPhysicalDevice> handles(count);
    ASSERT_EQ(vkEnumeratePhysicalDevices(instance.instance, &count, handles.data()), VK_SUCCESS);

    // The vector starts with a null entry, so the size check and devices[0] prove that devices are
    // appended and the entry already there is kept.
    std::vector<Device*> devices{nullptr};
    instance.enumerateDevices(VK_NULL_HANDLE, devices);
    ASSERT_EQ(devices.size(), 1 + count);
    EXPECT_EQ(devices[0], nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(devices[1 + i]->physicalDevice, handles[i]);
        // Without a surface there is no present support to record.
        EXPECT_TRUE(devices[1 + i]->presentSupport.empty());
        EXPECT_FALSE(devices[1 + i]->queueFamilies.empty());
        delete devices[1 + i];
    }
}
