#pragma once
// `memorydebug`: a developer's overlay of memory use, two labels and a scrolling graph of
// the process memory and the texture memory, redrawn every third frame. Off in the shipped
// app: a developer switches it on from the command line (--memory-overlay), and with the
// switch off loading the module creates and attaches nothing.
//
// It also keeps a register of display objects, held without keeping them alive, that
// reports which of them still live.
#include "device/displayobject.h"

#include <memory>

namespace memorydebug {

extern bool bMemoryDebugging;
inline constexpr int nGraphWidth = 300;
inline constexpr double nGraphHeight = 100;
inline constexpr int nFrameMonitorGraphSampleResolution = 3;

bool doMemoryDebugging();
// With the switch on: the labels and the graph, the per-frame update, the overlay in front.
void load();
// The two labels and an empty graph; both rings emptied.
void setMemoryLabels();
// The per-frame work; nothing while the switch is off.
void updateMemoryUsage();
// The labels and the graph in front of everything.
void toFront();

void trackObject(const std::shared_ptr<dev::DisplayObject>& object);
// Prints "Object at index N is still alive " and a name for each tracked object that lives.
void checkUnreferencedObjects();

// The overlay's state, for tests.
struct tOverlayState {
    std::string systemLabel;
    std::string textureLabel;
    int nSysCount = 1;
    int nMemTexCount = 1;
    double nMaxSys = 1;
    double nMaxTex = 1;
    int nFrameMonitor = 1;
    std::size_t graphSegments = 0;  // lines drawn in the current graph
    bool attached = false;          // the per-frame update is listening
};
tOverlayState overlayState();
// Everything the overlay made taken down, the switch left as it is.
void unload();
// Off, and the overlay forgotten: its objects and listener went with the screen that showed it.
void resetState();

} // namespace memorydebug
