/*
 * Samples process and texture memory once per frame while the switch is on, refreshes two labels
 * each time and rebuilds a line graph from two rings of samples on every third count. load creates
 * the labels and attaches updateMemoryUsage to the screen's frames, so the switch must be set
 * before load runs. Labels, graph, rings and listener id live in one Overlay. The register of
 * tracked objects sits there too, so unload and resetState empty it along with the rest.
 */
#include "core/lib/memorydebug.h"

#include "core/lib/lib.h"
#include "core/lib/libdisplay.h"
#include "device/display.h"
#include "device/platform.h"
#include "device/sysinfo.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace memorydebug {

// Read by load and again on each frame: clearing it later stops the updates but leaves the labels
// and the listener in place until unload.
bool bMemoryDebugging = false;

namespace {

constexpr const char* kTag = "MEMORYDEBUG";
constexpr dev::Color kSysColour { 0, 1, 0 };
constexpr dev::Color kTexColour { 1, 1, 0 };

// The two counts are 1-based slots, each naming the slot to be written next, which in a full ring
// holds the oldest sample. The maxima start at 1, so drawRing never divides by zero, and they only
// grow until the whole Overlay is replaced.
struct Overlay {
    std::array<double, nGraphWidth> tSysPoints {};
    std::array<double, nGraphWidth> tMemTexPoints {};
    int nSysCount = 1;
    int nMemTexCount = 1;
    double nMaxSys = 1;
    double nMaxTex = 1;
    int nFrameMonitor = 1;
    std::shared_ptr<dev::Text> sysLabel;
    std::shared_ptr<dev::Text> texLabel;
    std::shared_ptr<dev::Group> graph;
    std::size_t graphSegments = 0;
    std::optional<dev::ListenerId> frameListener;
    std::vector<std::weak_ptr<dev::DisplayObject>> trackedObjects;
};

Overlay& overlay()
{
    static Overlay o;
    return o;
}

double contentHeight()
{
    // Without a platform a height of 480 stands in, so the layout can still be computed.
    return dev::hasPlatform() ? dev::platform().screen().contentHeight() : 480;
}

std::string fixed(double value, int decimals)
{
    char buffer[64];
    // Rounds to the given decimals, so 12.3456 with 3 gives "12.346"; text too long for the buffer
    // is cut short, not written past its end.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Stores the sample in its ring at the next slot, wrapping from the last slot to the first.
void store(std::array<double, nGraphWidth>& ring, int& slot, double value)
{
    ring[static_cast<std::size_t>(slot - 1)] = value;
    // Slot 1 moves on to 2, and slot 300 gives 300 % 300 + 1 = 1.
    slot = slot % nGraphWidth + 1;
}

// The ring from its oldest sample to its newest, one unit to the right per sample; samples
// of 0 (none yet) are left out, so the line breaks there.
void drawRing(dev::Group& graph, const std::array<double, nGraphWidth>& ring, int nextSlot, double maximum,
              const dev::Color& colour)
{
    const double base = contentHeight() - 60;
    std::vector<dev::Point> run;
    auto flush = [&] {
        // A line needs two points, so a lone sample between gaps draws nothing and is not counted.
        if (run.size() >= 2) {
            dev::newLine(&graph, run, colour, 1);
            ++overlay().graphSegments;
        }
        run.clear();
    };
    for (int i = 0; i < nGraphWidth; ++i) {
        // With nextSlot 3 the walk starts at index 2, the oldest sample, and ends at index (2 +
        // 299) % 300 = 1, the newest.
        const double value = ring[static_cast<std::size_t>((nextSlot - 1 + i) % nGraphWidth)];
        if (value == 0) {
            flush();
            continue;
        }
        // Scales against the maximum: a sample of 50 with a maximum of 200 lies 25 units from the
        // base line. The caller must have raised the maximum to cover the samples first.
        run.push_back({ 10.0 + i, base - value / maximum * nGraphHeight });
    }
    flush();
}

} // namespace

bool doMemoryDebugging()
{
    return bMemoryDebugging;
}

void load()
{
    lib::ScopedTrace trace("load", kTag);
    if (!bMemoryDebugging || !dev::hasPlatform())
        return;
    setMemoryLabels();
    auto& o = overlay();
    // The stored id keeps a second load from attaching a second listener, which would sample twice
    // per frame.
    if (!o.frameListener)
        o.frameListener = dev::platform().screen().addFrameListener([](const dev::FrameEvent&) { updateMemoryUsage(); });
    toFront();
}

void setMemoryLabels()
{
    lib::ScopedTrace trace("setMemoryLabels", kTag);
    auto& o = overlay();
    dev::Group* stage = lib::stage();
    if (!stage)
        return;
    // Old objects go before new ones are made, so repeated calls leave one set on the stage. The
    // maxima and the frame counter carry over.
    lib::destroyAndClear(o.sysLabel);
    lib::destroyAndClear(o.texLabel);
    lib::destroyAndClear(o.graph);
    const double y = contentHeight() - 60;
    const dev::Font font { .family = "system", .size = 11, .bold = true };
    o.sysLabel = dev::newText(stage, { .text = "", .x = 10, .y = y, .font = font, .color = kSysColour });
    o.texLabel = dev::newText(stage, { .text = "", .x = 10, .y = y + 15, .font = font, .color = kTexColour });
    o.tSysPoints.fill(0);
    o.tMemTexPoints.fill(0);
    o.nSysCount = 1;
    o.nMemTexCount = 1;
    o.graph = dev::newGroup(stage);
    o.graphSegments = 0;
}

void updateMemoryUsage()
{
    if (!bMemoryDebugging || !dev::hasPlatform())
        return;
    auto& o = overlay();
    // The listener can be attached without labels, since setMemoryLabels makes none when there is
    // no stage.
    if (!o.sysLabel || !o.texLabel)
        return;
    const double sys = static_cast<double>(dev::processMemoryKb());
    const double tex = static_cast<double>(dev::platform().textureMemoryBytes()) / 1048576.0;
    // Raised before drawing, so the new sample cannot rise above the graph's full height.
    o.nMaxSys = std::max(o.nMaxSys, sys);
    o.nMaxTex = std::max(o.nMaxTex, tex);
    o.sysLabel->setText("System Memory:  " + fixed(std::round(sys), 0) + "KB" + " Max " + fixed(std::round(o.nMaxSys), 0) + "KB");
    o.texLabel->setText("Texture Memory: " + fixed(tex, 3) + "MB" + " Max " + fixed(o.nMaxTex, 3) + "MB");

    // The counter starts at 1, so the second call reaches 3 and draws. It runs 99999, 100000,
    // 100001, 0, which keeps three steps between redraws across the wrap.
    o.nFrameMonitor = o.nFrameMonitor > 100000 ? 0 : o.nFrameMonitor + 1;
    if (o.nFrameMonitor % nFrameMonitorGraphSampleResolution != 0)
        return;
    dev::Group* stage = lib::stage();
    if (!stage)
        return;
    lib::destroyAndClear(o.graph);
    o.graph = dev::newGroup(stage);
    o.graphSegments = 0;
    // Storing first moves the slot on, so the drawRing call after it starts at the oldest sample
    // and ends with this one.
    store(o.tSysPoints, o.nSysCount, sys);
    drawRing(*o.graph, o.tSysPoints, o.nSysCount, o.nMaxSys, kSysColour);
    store(o.tMemTexPoints, o.nMemTexCount, tex);
    drawRing(*o.graph, o.tMemTexPoints, o.nMemTexCount, o.nMaxTex, kTexColour);
    toFront();
}

void toFront()
{
    auto& o = overlay();
    // The graph comes last and so ends up in front of the labels; objects not yet made are
    // skipped.
    for (const auto& object : { std::static_pointer_cast<dev::DisplayObject>(o.sysLabel),
                                std::static_pointer_cast<dev::DisplayObject>(o.texLabel),
                                std::static_pointer_cast<dev::DisplayObject>(o.graph) })
        if (object)
            object->toFront();
}

// Null is ignored. An object given twice is listed twice, and entries of dead objects stay in the
// list.
void trackObject(const std::shared_ptr<dev::DisplayObject>& object)
{
    if (object)
        overlay().trackedObjects.push_back(object);
}

void checkUnreferencedObjects()
{
    lib::ScopedTrace trace("checkUnreferencedObjects", kTag);
    const auto& tracked = overlay().trackedObjects;
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        auto object = tracked[i].lock();
        if (!object)
            continue;
        // Uses the object's own name, then the content of a text object, then its kind. Dead
        // entries keep their place, so an object has the same index in each report.
        std::string name = object->name();
        if (auto* text = dynamic_cast<dev::Text*>(object.get()); name.empty() && text)
            name = text->text();
        if (name.empty())
            name = object->kindName();
        lib::print("Object at index " + std::to_string(i + 1) + " is still alive " + name);
    }
}

tOverlayState overlayState()
{
    const auto& o = overlay();
    return { .systemLabel = o.sysLabel ? o.sysLabel->text() : std::string(),
             .textureLabel = o.texLabel ? o.texLabel->text() : std::string(),
             .nSysCount = o.nSysCount,
             .nMemTexCount = o.nMemTexCount,
             .nMaxSys = o.nMaxSys,
             .nMaxTex = o.nMaxTex,
             .nFrameMonitor = o.nFrameMonitor,
             .graphSegments = o.graphSegments,
             .attached = o.frameListener.has_value() };
}

void unload()
{
    auto& o = overlay();
    // The listener is removed before its id is lost with the old Overlay; afterwards nothing could
    // detach it.
    if (o.frameListener && dev::hasPlatform())
        dev::platform().screen().removeListener(*o.frameListener);
    lib::destroyDisplayObject(o.sysLabel);
    lib::destroyDisplayObject(o.texLabel);
    lib::destroyDisplayObject(o.graph);
    o = Overlay {};
}

void resetState()
{
    bMemoryDebugging = false;
    // Drops the references without destroying objects or removing the listener, unlike unload, so
    // it suits a screen that is already gone.
    overlay() = Overlay {};
}

} // namespace memorydebug
