/*
 * Checks how a Device judges, sets up and releases a GPU. The DeviceChoice fixture enumerates the
 * machine's physical devices from an Instance without creating them, then overwrites the recorded
 * device type, queue families, extensions, present support and limits so each test can feed
 * isSuitable, getMaxUsableSampleCount, chooseQueueFamilies, findMemoryType and
 * enableDeviceFeaturesForExtension the case it needs. The CreatedDevice tests use the VulkanTest
 * fixture's created device, or a second Device over the same physical device, to check its queues
 * and pools, that a second create changes nothing, and what destroy releases. GLFW must be
 * initialised before the Instance is made and terminated only after it is gone.
 */
#include <cstring>

#include <GLFW/glfw3.h>

#include "GpuReadback.h"
#include "VulkanFixture.h"
#include "render_api/Instance.h"

using namespace Vantor::RenderAPI;

namespace {

// A Device over the machine's physical device, never created, whose recorded capabilities each test
// replaces with the case it needs.
class DeviceChoice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        instance = std::make_unique<Instance>(false);
        // Passing no surface enumerates devices without present support; the fixture owns the
        // returned raw pointers and deletes them in TearDown.
        instance->enumerateDevices(VK_NULL_HANDLE, devices);
        // at() throws when the machine has no physical device, which fails the test instead of
        // dereferencing nothing.
        device = devices.at(0);
        // Baseline for every test: a discrete GPU with one single-queue graphics family and no
        // extensions, so each test only changes what it checks.
        device->properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        // Fields are queue flags, queue count 1, timestamp valid bits 0 and an image transfer
        // granularity of 1 x 1 x 1.
        device->queueFamilies.assign(1, VkQueueFamilyProperties{VK_QUEUE_GRAPHICS_BIT, 1, 0, {1, 1, 1}});
        device->extensions.clear();
    }
    void TearDown() override {
        // Each enumerated Device is deleted before the Instance it came from is reset.
        for (Device* each : devices) {
            delete each;
        }
        instance.reset();
        glfwTerminate();
    }

    // Appends to the extension list cleared in SetUp, so repeated calls add up.
    void offer(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            VkExtensionProperties extension{};
            // The zero-initialised struct and the copy limit of size - 1 keep the name
            // nul-terminated even when it is too long.
            std::strncpy(extension.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE - 1);
            device->extensions.push_back(extension);
        }
    }

    // Replaces every queue family, one per flag set, and replaces presentSupport wholesale; the
    // present list may be shorter than the families or empty.
    void families(std::initializer_list<VkQueueFlags> flags, std::initializer_list<VkBool32> present) {
        device->queueFamilies.clear();
        for (VkQueueFlags each : flags) {
            device->queueFamilies.push_back(VkQueueFamilyProperties{each, 1, 0, {1, 1, 1}});
        }
        device->presentSupport = present;
        // Any non-null handle: only whether a surface was given matters here.
        device->surface = reinterpret_cast<VkSurfaceKHR>(uintptr_t{1});
    }

    std::unique_ptr<Instance> instance;
    std::vector<Device*> devices;
    Device* device = nullptr;
};

} // namespace

TEST_F(DeviceChoice, OnlyIntegratedAndDiscreteGpusAreSuitable) {
    const struct {
        VkPhysicalDeviceType type;
        bool suitable;
    } cases[] = {
        {VK_PHYSICAL_DEVICE_TYPE_OTHER, false},       {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true},
        {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true}, {VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, false},
        {VK_PHYSICAL_DEVICE_TYPE_CPU, false},
    };
    // The one required extension is offered, so the device type alone decides each case.
    offer({"VK_KHR_swapchain"});
    std::vector<std::string> required{"VK_KHR_swapchain"};
    for (const auto& c : cases) {
        device->properties.deviceType = c.type;
        EXPECT_EQ(device->isSuitable(&required), c.suitable) << "device type " << c.type;
        EXPECT_EQ(device->isDiscreteGpu(), c.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    }
}

TEST_F(DeviceChoice, NeedsAGraphicsFamily) {
    offer({"VK_KHR_swapchain"});
    // The first family combines compute and transfer bits, and neither family has the graphics
    // bit.
    families({VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, VK_QUEUE_TRANSFER_BIT}, {});
    std::vector<std::string> required{"VK_KHR_swapchain"};
    EXPECT_FALSE(device->isSuitable(&required));
    // With no required list the device still fails, so the missing graphics family alone is the
    // reason.
    EXPECT_FALSE(device->isSuitable(nullptr));
    // A graphics family found at index 1 is enough; its position does not matter.
    families({VK_QUEUE_TRANSFER_BIT, VK_QUEUE_GRAPHICS_BIT}, {});
    EXPECT_TRUE(device->isSuitable(&required));
}

TEST_F(DeviceChoice, NeedsEveryRequiredExtensionByExactName) {
    const struct {
        std::vector<std::string> required;
        bool suitable;
    } cases[] = {
        {{}, true},
        {{"VK_KHR_swapchain"}, true},
        {{"VK_KHR_swapchain", "VK_KHR_shader_non_semantic_info"}, true},
        {{"VK_KHR_swapchain", "VK_KHR_timeline_semaphore"}, false},
        {{"VK_KHR_SWAPCHAIN"}, false},
        {{"VK_KHR_swap"}, false},
    };
    // Three offered names; the table shows matching is exact: an upper-case copy and a prefix both
    // fail, and extra offered names are ignored.
    offer({"VK_KHR_maintenance1", "VK_KHR_swapchain", "VK_KHR_shader_non_semantic_info"});
    // Each case is copied, so &c.required points to a vector that is not const.
    for (auto c : cases) {
        EXPECT_EQ(device->isSuitable(&c.required), c.suitable) << ::testing::PrintToString(c.required);
    }
    EXPECT_TRUE(device->isSuitable(nullptr));

    // With nothing offered, one requirement fails while an empty list passes just as a null list
    // does.
    device->extensions.clear();
    std::vector<std::string> one{"VK_KHR_swapchain"};
    EXPECT_FALSE(device->isSuitable(&one));
    std::vector<std::string> none;
    EXPECT_TRUE(device->isSuitable(&none));
}

TEST_F(DeviceChoice, SampleCountIsTheHighestOfTheSmallerMask) {
    const struct {
        VkSampleCountFlags colour, depth;
        VkSampleCountFlagBits expected;
    } cases[] = {
        {0x0F, 0x07, VK_SAMPLE_COUNT_4_BIT},
        // The smaller mask as a number, not the common bits (which would give 2).
        {0x0B, 0x07, VK_SAMPLE_COUNT_4_BIT},
        {0x07, 0x0B, VK_SAMPLE_COUNT_4_BIT},
        {0x01, 0x01, VK_SAMPLE_COUNT_1_BIT},
        {0x7F, 0x7F, VK_SAMPLE_COUNT_64_BIT},
        {0xFF, 0x1FF, VK_SAMPLE_COUNT_64_BIT},
        {0x00, 0x0F, static_cast<VkSampleCountFlagBits>(0)},
    };
    // The expected count is the highest bit of the numerically smaller mask, capped at 64: for
    // 0x0B and 0x07 the smaller is 0x07, whose top bit 0x04 gives 4 samples; for 0xFF and 0x1FF
    // the smaller is 0xFF, whose top bit 0x80 is no sample count, so 64 wins; a zero mask gives 0.
    for (const auto& c : cases) {
        device->properties.limits.framebufferColorSampleCounts = c.colour;
        device->properties.limits.framebufferDepthSampleCounts = c.depth;
        // std::hex prints the masks of a failing case in hex, as the table writes them.
        EXPECT_EQ(device->getMaxUsableSampleCount(), c.expected) << std::hex << c.colour << "/" << c.depth;
    }
}

TEST_F(DeviceChoice, LastGraphicsFamilyWinsAndPresentsWhenItCan) {
    // Families 0 and 2 can both draw and all three can present; the expected index 2 shows the
    // last graphics family is taken and present follows it.
    families({VK_QUEUE_GRAPHICS_BIT, VK_QUEUE_TRANSFER_BIT, VK_QUEUE_GRAPHICS_BIT},
             {VK_TRUE, VK_TRUE, VK_TRUE});
    device->chooseQueueFamilies();
    EXPECT_EQ(device->graphicsFamily, 2u);
    EXPECT_EQ(device->presentFamily, 2u);
}

TEST_F(DeviceChoice, PresentFallsBackToTheLowestFamilyThatCanPresent) {
    families({VK_QUEUE_TRANSFER_BIT, VK_QUEUE_COMPUTE_BIT, VK_QUEUE_GRAPHICS_BIT},
             {VK_FALSE, VK_TRUE, VK_TRUE});
    // Overrides the present list given to families: the graphics family 2 cannot present here, so
    // present falls back to family 1, and in the next step to family 0.
    device->presentSupport = {VK_FALSE, VK_TRUE, VK_FALSE};
    device->chooseQueueFamilies();
    EXPECT_EQ(device->graphicsFamily, 2u);
    EXPECT_EQ(device->presentFamily, 1u);

    device->presentSupport = {VK_TRUE, VK_TRUE, VK_FALSE};
    device->chooseQueueFamilies();
    EXPECT_EQ(device->presentFamily, 0u);
}

TEST_F(DeviceChoice, FamiliesTheEngineCannotUseAreRefusedAndChangeNothing) {
    const struct {
        std::vector<VkQueueFlags> flags;
        std::vector<VkBool32> present;
        bool surface;
        const char* error;
    } cases[] = {
        {{VK_QUEUE_COMPUTE_BIT, VK_QUEUE_TRANSFER_BIT},
         {VK_TRUE, VK_TRUE},
         true,
         "Device has no graphics queue family!"},
        {{VK_QUEUE_GRAPHICS_BIT}, {}, false, "Device has no window surface to present to!"},
        {{VK_QUEUE_GRAPHICS_BIT, VK_QUEUE_COMPUTE_BIT},
         {VK_FALSE, VK_FALSE},
         true,
         "No queue family can present to the window surface!"},
    };
    for (const auto& c : cases) {
        device->queueFamilies.clear();
        for (VkQueueFlags each : c.flags) {
            device->queueFamilies.push_back(VkQueueFamilyProperties{each, 1, 0, {1, 1, 1}});
        }
        device->presentSupport = c.present;
        // A null surface stands for a device with no window to present to.
        device->surface = c.surface ? reinterpret_cast<VkSurfaceKHR>(uintptr_t{1}) : VK_NULL_HANDLE;
        try {
            device->chooseQueueFamilies();
            ADD_FAILURE() << "expected: " << c.error;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        // 0xFFFFFFFF marks an unchosen family; after each refusal both indices must still hold it,
        // so a failed choice leaves nothing half set.
        EXPECT_EQ(device->graphicsFamily, 0xFFFFFFFFu);
        EXPECT_EQ(device->presentFamily, 0xFFFFFFFFu);
    }
    // create stops at the same check, before any Vulkan object is made.
    EXPECT_THROW(device->create(nullptr), std::runtime_error);
    // The logical device handle stays null after create throws.
    EXPECT_EQ(device->device, VK_NULL_HANDLE);
}

TEST_F(DeviceChoice, MemoryTypeIsTheFirstAllowedOneWithEveryWantedFlag) {
    constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const struct {
        std::vector<VkMemoryPropertyFlags> types;
        uint32_t typeBits;
        VkMemoryPropertyFlags wanted;
        uint32_t expected;
    } cases[] = {
        {{visible, visible | coherent}, 0x3, visible | coherent, 1},
        {{local | visible | coherent, local}, 0x3, visible | coherent, 0},
        {{local | visible | coherent, local}, 0x3, local, 0},
        // A type the resource does not allow is skipped even when its flags fit.
        {{local | visible | coherent, local}, 0x2, local, 1},
        {{local, local}, 0x3, visible | coherent, 0xFFFFFFFF},
        {{visible | coherent}, 0x0, visible, 0xFFFFFFFF},
        // Bits beyond the type count name no type.
        {{local}, 0x2, local, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        // Cleared per case so flags from a longer earlier list do not linger past memoryTypeCount.
        device->memoryProperties = {};
        device->memoryProperties.memoryTypeCount = static_cast<uint32_t>(c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) {
            device->memoryProperties.memoryTypes[i].propertyFlags = c.types[i];
        }
        // A type is picked only if its bit is set in typeBits and its flags include every wanted
        // flag: with bits 0x2 and wanted local, type 0 is skipped and type 1 is returned; no match
        // gives 0xFFFFFFFF.
        EXPECT_EQ(device->findMemoryType(c.typeBits, c.wanted), c.expected)
            << "bits " << c.typeBits << " wanted " << c.wanted;
    }
}

TEST_F(DeviceChoice, DestroyWithoutCreateDoesNothing) {
    // destroy on a device that was never created must neither throw nor make a handle.
    device->destroy();
    EXPECT_EQ(device->device, VK_NULL_HANDLE);
}

using CreatedDevice = VulkanTest;

TEST_F(CreatedDevice, HasQueuesAndPoolsOnAFamilyThatDrawsAndPresents) {
    Device& created = device();
    ASSERT_NE(created.device, VK_NULL_HANDLE);
    ASSERT_LT(created.graphicsFamily, created.queueFamilies.size());
    // The chosen graphics family must really carry the graphics bit, and the present family must
    // have reported present support.
    EXPECT_NE(created.queueFamilies[created.graphicsFamily].queueFlags & VK_QUEUE_GRAPHICS_BIT, 0u);
    EXPECT_EQ(created.presentSupport.at(created.presentFamily), VK_TRUE);
    EXPECT_NE(created.graphicsQueue, VK_NULL_HANDLE);
    // When one family does both jobs, both queue handles are the same queue.
    if (created.presentFamily == created.graphicsFamily) {
        EXPECT_EQ(created.presentQueue, created.graphicsQueue);
    }
    // Two command pools exist and are distinct objects.
    EXPECT_NE(created.commandPools[0], VK_NULL_HANDLE);
    EXPECT_NE(created.commandPools[1], VK_NULL_HANDLE);
    EXPECT_NE(created.commandPools[0], created.commandPools[1]);
    // The fixture's device was created without the timeline semaphore feature.
    EXPECT_EQ(created.features12.timelineSemaphore, VK_FALSE);
}

TEST_F(CreatedDevice, SecondCreateChangesNothing) {
    Device& created = device();
    const VkDevice logical = created.device;
    const VkQueue queue = created.graphicsQueue;
    const auto pools = created.commandPools;
    std::vector<std::string> extensions{"VK_KHR_timeline_semaphore"};
    // A second create, even with a new extension, must keep the existing device, queue and pools
    // and leave the feature off.
    created.create(&extensions);
    EXPECT_EQ(created.device, logical);
    EXPECT_EQ(created.graphicsQueue, queue);
    EXPECT_EQ(created.commandPools, pools);
    EXPECT_EQ(created.features12.timelineSemaphore, VK_FALSE);
}

TEST_F(DeviceChoice, OnlyTheTimelineSemaphoreExtensionTurnsOnItsFeature) {
    // Near misses by case and by a trailing character, plus an unrelated extension, must leave the
    // feature off.
    for (std::string name : {"VK_KHR_swapchain", "vk_khr_timeline_semaphore", "VK_KHR_timeline_semaphore_"}) {
        device->enableDeviceFeaturesForExtension(name);
    }
    EXPECT_EQ(device->features12.timelineSemaphore, VK_FALSE);
    // The Vulkan 1.2 features struct carries its sType even with no feature turned on.
    EXPECT_EQ(device->features12.sType, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    std::string timeline = "VK_KHR_timeline_semaphore";
    device->enableDeviceFeaturesForExtension(timeline);
    EXPECT_EQ(device->features12.timelineSemaphore, VK_TRUE);
}

TEST_F(CreatedDevice, TimelineSemaphoreExtensionTurnsOnItsFeatureInTheLogicalDevice) {
    // A second Device over the fixture's physical device, surface and layers, owned by this test
    // and destroyed at its end.
    Device second(device().physicalDevice, vulkan->surface, vulkan->instance->layers);
    std::vector<std::string> extensions{"VK_KHR_swapchain", "VK_KHR_timeline_semaphore"};
    second.create(&extensions);
    EXPECT_NE(second.device, VK_NULL_HANDLE);
    EXPECT_EQ(second.features12.timelineSemaphore, VK_TRUE);

    // A timeline semaphore only exists when the feature is on.
    VkSemaphoreTypeCreateInfo type{};
    type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
    type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    info.pNext = &type;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    // Creation of a timeline semaphore succeeds here only because the logical device was made with
    // the feature on.
    EXPECT_EQ(vkCreateSemaphore(second.device, &info, nullptr, &semaphore), VK_SUCCESS);
    vkDestroySemaphore(second.device, semaphore, nullptr);
    second.destroy();
}

TEST_F(CreatedDevice, DestroyReleasesEverythingStillHeldExactlyOnce) {
    // The validation layer reports any object left at vkDestroyDevice and any handle released twice.
    Device second(device().physicalDevice, vulkan->surface, vulkan->instance->layers);
    second.create(nullptr);

    // Buffers created through the device are recorded by it, so destroy must release them.
    second.createBuffer(BufferType::Vertex, 3, 32);
    second.createBuffer(BufferType::Uniform, 1, 64);

    // The smallest valid compute shader, compiled at run time, gives modules and pipelines for
    // destroy to release.
    const std::vector<uint32_t> code =
        compileComputeShader("#version 450\nlayout(local_size_x = 1) in;\nvoid main() {}\n");
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // codeSize is in bytes and each SPIR-V word is 4 bytes.
    moduleInfo.codeSize = code.size() * 4;
    moduleInfo.pCode = code.data();
    // The handles are stored straight into the device's shaderModules under ids 0 and 1, so
    // destroy owns them.
    for (uint32_t id : {0u, 1u}) {
        ASSERT_EQ(vkCreateShaderModule(second.device, &moduleInfo, nullptr, &second.shaderModules[id]),
                  VK_SUCCESS);
    }

    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreatePipelineLayout(second.device, &layoutInfo, nullptr, &layout), VK_SUCCESS);
    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = second.shaderModules[0];
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = layout;
    // Three pipelines from one module go into the device's pipeline list.
    for (int i = 0; i < 3; ++i) {
        VkPipeline pipeline = VK_NULL_HANDLE;
        ASSERT_EQ(
            vkCreateComputePipelines(second.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline),
            VK_SUCCESS);
        second.pipelines.push_back(pipeline);
    }
    // Vulkan lets a pipeline layout go once the pipelines exist; the layout is not in any of the
    // device's lists, so the test releases it itself.
    vkDestroyPipelineLayout(second.device, layout, nullptr);
    // Command buffers still out go with their pools.
    second.createCommandBuffer(CommandPoolType::Render, CommandBufferType::Primary);
    second.createCommandBuffer(CommandPoolType::Transfer, CommandBufferType::Primary);

    second.destroy();
    // After destroy every recorded list is empty, so nothing could be released a second time.
    EXPECT_TRUE(second.buffers.empty());
    EXPECT_TRUE(second.shaderModules.empty());
    EXPECT_TRUE(second.pipelines.empty());
    // The stale handle stays, so a later create makes nothing.
    const VkDevice stale = second.device;
    EXPECT_NE(stale, VK_NULL_HANDLE);
    second.create(nullptr);
    EXPECT_EQ(second.device, stale);
}
