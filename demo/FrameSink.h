#pragma once

#include "render_api/RenderCommand.h"

#include <glm/glm.hpp>

#include <cstdint>

// Turns a frame plan into render commands. `Tables` looks records up by id (getMaterial, getGeometry:
// the renderer, or a stand-in without a GPU); `Emit` receives each command in order (the frame's
// pass 0, subpass 0, or a plain list).
template <class Tables, class Emit> class FrameSink {
public:
    using Draw = Vantor::RenderAPI::DrawCommand;
    using MaterialRef = Vantor::RenderAPI::Material;

    FrameSink(const Tables& tables, Emit emit) : tables(tables), emit(emit) {}

    void viewport(uint32_t width, uint32_t height) {
        Vantor::RenderAPI::RenderCommand command;
        command.type = Vantor::RenderAPI::RenderCommandType::Viewport;
        command.viewport = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
        emit(command);
    }
    void scissor(uint32_t width, uint32_t height) {
        Vantor::RenderAPI::RenderCommand command;
        command.type = Vantor::RenderAPI::RenderCommandType::Scissor;
        command.scissor = {{0, 0}, {width, height}};
        emit(command);
    }
    MaterialRef material(uint32_t id) const { return tables.getMaterial(id); }
    Draw meshDraw(const glm::mat4& model, uint32_t geometryId, const MaterialRef& material) const {
        Draw draw;
        draw.model = model;
        draw.geometry = tables.getGeometry(geometryId);
        draw.material = material;
        return draw;
    }
    // Three vertices and no buffers: the vertex shader covers the screen from the vertex index alone.
    Draw screenDraw(const MaterialRef& material) const {
        Draw draw;
        draw.geometry.indexCount = 3;
        draw.material = material;
        return draw;
    }
    void add(const Draw& draw) {
        Vantor::RenderAPI::RenderCommand command;
        command.type = Vantor::RenderAPI::RenderCommandType::Draw;
        command.draw = draw;
        emit(command);
    }

private:
    const Tables& tables;
    Emit emit;
};
