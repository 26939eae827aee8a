#include "DemoApp.h"

#include "Globals.h"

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

void DemoApp::update() {}

void DemoApp::shutdown() {
    std::printf("Shutdown...\n");
}
