#include "GLFWApplication.h"

#include <cstdlib>

namespace {

void initGlfw() {
    // main has normally initialised GLFW already, and a second call then succeeds at once.
    if (glfwInit() != GLFW_TRUE) {
        std::exit(EXIT_FAILURE);
    }
}

} // namespace

GLFWApplication::GLFWApplication(const Vantor::Core::Monitor& monitor, const std::string& title) {
    initGlfw();
    window = new Vantor::Core::Window(monitor, title);
    initVantor();
}

GLFWApplication::GLFWApplication(int width, int height, const std::string& title) {
    initGlfw();
    window = new Vantor::Core::Window(width, height, title);
    initVantor();
}

GLFWApplication::~GLFWApplication() {
    destroyVantor();
    delete window;
    // The window has terminated GLFW already; GLFW accepts a second termination.
    glfwTerminate();
}

void GLFWApplication::run() {
    while (!glfwWindowShouldClose(window->handle)) {
        glfwPollEvents();
        update();
    }
}

void GLFWApplication::initVantor() {}

void GLFWApplication::destroyVantor() {}

Vantor::RenderAPI::Device* GLFWApplication::selectDevice(std::vector<std::string>*) {
    return nullptr;
}
