/*
 * Reads the server's view of the default screen: channel depths from the default visual's masks,
 * then through RandR each connected output that drives a CRTC, with the CRTC's geometry and
 * current mode and the output's mode list. Mode ids become sizes and refresh rates by lookup in
 * the screen resources, which are fetched once and freed at the end.
 */
#include "ServerScreen.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

// Last: Xlib defines short macros (None, Status, Bool) that must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace TestSupport {

namespace {

ServerMode modeOf(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i) {
        const XRRModeInfo& mode = resources.modes[i];
        if (mode.id == id) {
            const double frame = static_cast<double>(mode.hTotal) * mode.vTotal;
            // Refresh is dot clock over pixels per frame, rounded: 148500000 / (2200 * 1125) = 60.
            // A zero frame gives 0 instead of dividing by zero.
            const int refresh = frame > 0 ? static_cast<int>(std::lround(mode.dotClock / frame)) : 0;
            return {static_cast<int>(mode.width), static_cast<int>(mode.height), refresh};
        }
    }
    ADD_FAILURE() << "the server lists no mode " << id;
    // An unknown id fails the test but still returns a zeroed mode, so the caller carries on.
    return {};
}

} // namespace

ServerScreen askServer(Display* display) {
    ServerScreen screen{};
    const Visual* visual = DefaultVisual(display, DefaultScreen(display));
    // Counting mask bits gives each channel's depth, so a mask of 0xff0000 gives 8.
    screen.redBits = std::popcount(visual->red_mask);
    screen.greenBits = std::popcount(visual->green_mask);
    screen.blueBits = std::popcount(visual->blue_mask);

    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    const RROutput primary = XRRGetOutputPrimary(display, root);
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (output->connection == RR_Connected && output->crtc != 0) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc);
            ServerMonitor monitor{output->name,
                                  crtc->x,
                                  crtc->y,
                                  static_cast<int>(crtc->width),
                                  static_cast<int>(crtc->height),
                                  static_cast<int>(output->mm_width),
                                  static_cast<int>(output->mm_height),
                                  modeOf(*resources, crtc->mode),
                                  {}};
            for (int m = 0; m < output->nmode; ++m) {
                monitor.modes.push_back(modeOf(*resources, output->modes[m]));
            }
            // Putting the primary at the front keeps it first wherever it sits in the output list;
            // without a primary, list order is kept.
            const auto at =
                resources->outputs[i] == primary ? screen.monitors.begin() : screen.monitors.end();
            screen.monitors.insert(at, monitor);
            XRRFreeCrtcInfo(crtc);
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return screen;
}

} // namespace TestSupport
