#pragma once

#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace TestSupport {

struct ServerMode {
    int width;
    int height;
    int refreshRate; // 0 where the mode's timings give none
};

// A monitor as the X server has it: a connected RandR output with a CRTC.
struct ServerMonitor {
    std::string name;
    int x, y, width, height; // the CRTC's rectangle on the screen
    int widthMM, heightMM;   // as the output reports them; 0 when it knows none
    ServerMode current;
    std::vector<ServerMode> modes; // in the output's order
};

struct ServerScreen {
    int redBits, greenBits, blueBits;    // of the default visual
    std::vector<ServerMonitor> monitors; // the primary output first
};

// The default screen's visual and monitors, asked through RandR.
ServerScreen askServer(Display* display);

} // namespace TestSupport
