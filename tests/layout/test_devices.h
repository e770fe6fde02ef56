// Output devices for the layout's tests, and a context that owns one.
//
// MetricProbeDevice answers each fontMetric index with a prime of its own
// and measures texts in widths no real device has, so a position the layout
// computes shows which metric it was built from. RecordingDevice measures
// through the character device (one unit per character) but is a device of
// its own kind, and records every draw call in order, so a test sees what
// the renderer asked the device for.
#ifndef TAVIX_TESTS_LAYOUT_TEST_DEVICES_H
#define TAVIX_TESTS_LAYOUT_TEST_DEVICES_H

#include <string>
#include <vector>

#include "layout/layout.h"

// fontMetric(font, level, which) of the probe for which = 0 .. 12, whatever
// the font and level; any other index gives 0.
extern const int kProbeMetrics[XPP_FONT_METRICS];

enum {
    PROBE_KIND = XPP_DEVICE_METAFILE,
    PROBE_CHAR_WIDTH = 10,       // a text is this wide per byte
    PROBE_TEXT_ASCENT = 30,      // a text is metric 0 high, with this ascent
    PROBE_STRETCHY_MINIMUM = 47,
    RECORDING_KIND = 5
};

extern XPPDevice MetricProbeDevice;   // three size levels
extern XPPDevice RecordingDevice;     // one size level

struct DrawCall {
    std::string op;       // "leaf", "cut leaf", "glyph" or "overrun"
    int kind;             // the box's kind (0 for an overrun mark)
    std::string text;     // a leaf's text, a fixed glyph's text
    int x, y, highlighted;
    int height = 0;       // of an overrun mark, whose x is the 3 it is given
    bool operator==(const DrawCall &) const = default;
};

// What the test devices keep in a context's deviceData.
struct TestDeviceState {
    int beginResult = 0;  // what beginLayout answers after copying the arguments
    int beginCalls = 0;
    int endCalls = 0;
    std::vector<DrawCall> calls;
};

// A context on a test device, deleted with the object.
class TestContext {
public:
    explicit TestContext(XPPDevice *device);
    ~TestContext();
    TestContext(const TestContext &) = delete;
    TestContext &operator=(const TestContext &) = delete;
    FmtInfo *operator->() const { return ctx_; }
    FmtInfo *get() const { return ctx_; }
    TestDeviceState state;

private:
    FmtInfo *ctx_;
};

#endif
