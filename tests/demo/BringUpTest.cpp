/*
 * Checks how GLFWApplicationDetail picks a physical device and a surface format, feeding each
 * function hand-set inputs instead of what the machine reports. Device choice is tested on Device
 * objects built from the real physical device with their type, queue families and extensions
 * overwritten, so that only the device type and the swapchain extension differ between candidates.
 * The format cases overwrite a swapchain's offered formats in turn and check both the format and
 * the colour space returned.
 */
#include "GLFWApplication.h"

#include "VulkanFixture.h"

#include "render_api/Device.h"
#include "render_api/Swapchain.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Vantor::RenderAPI::Device;
using Vantor::RenderAPI::Swapchain;

namespace {

// Device objects of the machine's real physical device whose recorded capabilities each case sets.
class ChooseDevice : public VulkanTest {
protected:
    // Builds a candidate that reports the given device type, one graphics queue family, and either
    // no extensions or only VK_KHR_swapchain.
    Device* fake(VkPhysicalDeviceType type, bool hasSwapchainExtension) {
        auto* device = new Device(vulkan->device->physicalDevice, VK_NULL_HANDLE, noLayers);
        device->properties.deviceType = type;
        // A single family with the graphics bit and one queue keeps the queue requirement met, so
        // only type and extension decide each case.
        device->queueFamilies = {VkQueueFamilyProperties{VK_QUEUE_GRAPHICS_BIT, 1, 0, {1, 1, 1}}};
        // Clearing the extensions the real device reported means only the one added below can
        // satisfy `required`.
        device->extensions.clear();
        if (hasSwapchainExtension) {
            VkExtensionProperties extension{};
            std::snprintf(extension.extensionName, sizeof extension.extensionName, "VK_KHR_swapchain");
            device->extensions.push_back(extension);
        }
        // Candidates live until the fixture is destroyed, so the raw pointers given to
        // chooseDevice stay valid for the whole test.
        made.emplace_back(device);
        return device;
    }

    std::vector<std::string> noLayers;
    std::vector<std::string> required{"VK_KHR_swapchain"};
    std::vector<std::unique_ptr<Device>> made;
};

TEST_F(ChooseDevice, TheOnlyDeviceIsTakenEvenWhenUnsuitable) {
    Device* cpu = fake(VK_PHYSICAL_DEVICE_TYPE_CPU, false);
    EXPECT_EQ(GLFWApplicationDetail::chooseDevice({cpu}, &required), cpu);
}

TEST_F(ChooseDevice, DiscreteWinsOverAnEarlierIntegrated) {
    Device* integrated = fake(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true);
    Device* discrete = fake(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true);
    EXPECT_EQ(GLFWApplicationDetail::chooseDevice({integrated, discrete}, &required), discrete);
}

TEST_F(ChooseDevice, FirstOfTwoIntegratedAndUnsuitableOnesSkipped) {
    Device* unsuitableDiscrete = fake(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false);
    Device* first = fake(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true);
    Device* second = fake(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true);
    EXPECT_EQ(GLFWApplicationDetail::chooseDevice({unsuitableDiscrete, first, second}, &required), first);
}

TEST_F(ChooseDevice, NoneSuitableAmongSeveralIsAnError) {
    Device* cpu = fake(VK_PHYSICAL_DEVICE_TYPE_CPU, true);
    Device* withoutExtension = fake(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false);
    try {
        GLFWApplicationDetail::chooseDevice({cpu, withoutExtension}, &required);
        // Reached only if chooseDevice returned instead of throwing.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No suitable device found!");
    }
}

TEST_F(VulkanTest, SurfaceFormatFollowsTheTableAndFallsBackToItsFirstEntry) {
    struct Case {
        const char* name;
        std::vector<VkSurfaceFormatKHR> offered;
        VkFormat expected;
    };
    const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    // Expected results as the cases trace: R8G8B8A8_SRGB wins whenever it is offered,
    // B8G8R8A8_SRGB is next, and with neither, or only another colour space, the answer is still
    // R8G8B8A8_SRGB in sRGB, even though it was not offered.
    const Case cases[] = {
        {"both", {{VK_FORMAT_B8G8R8A8_SRGB, srgb}, {VK_FORMAT_R8G8B8A8_SRGB, srgb}}, VK_FORMAT_R8G8B8A8_SRGB},
        {"bgra only",
         {{VK_FORMAT_B8G8R8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_SRGB, srgb}},
         VK_FORMAT_B8G8R8A8_SRGB},
        {"neither", {{VK_FORMAT_B8G8R8A8_UNORM, srgb}}, VK_FORMAT_R8G8B8A8_SRGB},
        {"other colour space",
         {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT}},
         VK_FORMAT_R8G8B8A8_SRGB},
    };
    Swapchain swapchain(&device());
    for (const Case& c : cases) {
        // One swapchain is reused for all cases; only its offered list changes between them.
        swapchain.formats = c.offered;
        const VkSurfaceFormatKHR chosen = GLFWApplicationDetail::findAcceptableSurfaceFormat(swapchain);
        EXPECT_EQ(chosen.format, c.expected) << c.name;
        EXPECT_EQ(chosen.colorSpace, srgb) << c.name;
    }
}

} // namespace
