// Linked into a bench-only build of the demo with --wrap of Frame::add: every command but the draws
// reaches the frame. The demo still reads its clock, samples its tracks, writes its uniforms and builds
// its whole draw list every frame; its frames then hold only the viewport and the scissor, so the GPU
// clears, resolves and presents, and the difference to the real demo is the demo's own drawing.
#include "render_api/Frame.h"
#include "render_api/RenderCommand.h"

using Vantor::RenderAPI::Frame;
using Vantor::RenderAPI::RenderCommand;
using Vantor::RenderAPI::RenderCommandType;

extern "C" {

void __real__ZN6Vantor9RenderAPI5Frame3addEjjRKNS0_13RenderCommandE(Frame* frame, uint32_t pass,
                                                                    uint32_t subpass,
                                                                    const RenderCommand& command);

void __wrap__ZN6Vantor9RenderAPI5Frame3addEjjRKNS0_13RenderCommandE(Frame* frame, uint32_t pass,
                                                                    uint32_t subpass,
                                                                    const RenderCommand& command) {
    if (command.type != RenderCommandType::Draw) {
        __real__ZN6Vantor9RenderAPI5Frame3addEjjRKNS0_13RenderCommandE(frame, pass, subpass, command);
    }
}
}
