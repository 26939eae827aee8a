#include "DemoApp.h"

#include "Globals.h"

#include "render_api/Frame.h"
#include "render_api/RenderCommand.h"
#include "render_api/Renderer.h"

#include <cstdio>

void DemoApp::keyCallback(GLFWwindow* window, int key, int, int action, int) {
    if (action == GLFW_PRESS && key == GLFW_KEY_ESCAPE) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
}

void DemoApp::init() {
    g_ScreenWidth = static_cast<uint32_t>(window->framebufferWidth);
    g_ScreenHeight = static_cast<uint32_t>(window->framebufferHeight);
    g_AspectRatio = static_cast<float>(g_ScreenWidth) / static_cast<float>(g_ScreenHeight);
    glfwPollEvents();
    glfwSetKeyCallback(window->handle, DemoApp::keyCallback);
}

void DemoApp::update() {
    using namespace Vantor::RenderAPI;
    Frame* frame = renderer->getFrame();
    RenderCommand viewport;
    viewport.type = RenderCommandType::Viewport;
    viewport.viewport = {0.0f, 0.0f, static_cast<float>(g_ScreenWidth), static_cast<float>(g_ScreenHeight),
                         0.0f, 1.0f};
    frame->add(0, 0, viewport);
    RenderCommand scissor;
    scissor.type = RenderCommandType::Scissor;
    scissor.scissor = {{0, 0}, {g_ScreenWidth, g_ScreenHeight}};
    frame->add(0, 0, scissor);
    renderer->drawFrame(*frame);
}

void DemoApp::shutdown() {
    std::printf("Shutdown...\n");
}
