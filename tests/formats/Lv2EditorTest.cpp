// The LV2 editor as an X11 UI, hosted in this process the way LV2 hosts do it: the plug-in
// library loaded on its own, the editor embedded in a window of ours on the test display,
// driven by idle calls, and a real click whose change must come back as a port value.
#include "lv2/Lv2Ports.h"
#include "support/FormatHosts.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Host
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle h, const char* uri)
                       {
                           auto& all = static_cast<Host*> (h)->ids;
                           return all.emplace (uri, (LV2_URID) all.size() + 1).first->second;
                       } };
    LV2_Feature mapFeature { LV2_URID__map, &map };

    std::vector<std::pair<uint32_t, float>> writes;
    std::pair<int, int> requestedSize { 0, 0 };
    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int width, int height)
                          {
                              static_cast<Host*> (h)->requestedSize = { width, height };
                              return 0;
                          } };

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* data)
    {
        if (format == 0 && size == sizeof (float))
            static_cast<Host*> (controller)->writes.emplace_back (port, *static_cast<const float*> (data));
    }
};
} // namespace

TEST (Lv2Editor, OpensInTheHostsWindowAndSendsItsChangesAsPortValues)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs a display";

    // What a toolkit host brings along: window-manager atoms that exist, and an X error handler
    // (without one, libX11 ends the process at the first error a plug-in causes).
    for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, atom, False);
    static std::atomic<int> xErrors { 0 };
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      {
                          ++xErrors;
                          return 0; });

    // Kept loaded: the framework inside does not expect to be unloaded while its threads wind down.
    auto* library = dlopen (WIMBFX_LV2_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto pluginDescriptor = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
    const auto uiDescriptor = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_TRUE (pluginDescriptor != nullptr && uiDescriptor != nullptr);
    const auto* dsp = pluginDescriptor (0);
    const auto* ui = uiDescriptor (0);
    ASSERT_STREQ (ui->URI, Lv2Ports::uiUri);

    Host host;
    const LV2_Feature* pluginFeatures[] = { &host.mapFeature, nullptr };
    auto* plugin = dsp->instantiate (dsp, 48000.0, WIMBFX_LV2_BUNDLE, pluginFeatures);
    ASSERT_NE (plugin, nullptr);

    formats::ScratchFolder scratch;
    formats::LocalProcessor fresh (scratch / "presets");
    std::array<float, ParameterIds::numParameters> controls {};
    size_t index = 0;
    for (const auto& parameter : fresh.processor.getParameters())
        controls[index++] = dynamic_cast<juce::RangedAudioParameter*> (parameter)->convertFrom0to1 (parameter->getValue());
    std::vector<float> audio (4 * 256, 0.0f);
    float latency = 0.0f, enabled = 1.0f;
    for (uint32_t c = 0; c < Lv2Ports::numChannels; ++c)
    {
        dsp->connect_port (plugin, Lv2Ports::audioIn + c, audio.data() + 256 * c);
        dsp->connect_port (plugin, Lv2Ports::audioOut + c, audio.data() + 256 * (2 + c));
    }
    for (uint32_t i = 0; i < controls.size(); ++i)
        dsp->connect_port (plugin, Lv2Ports::firstParameter + i, &controls[i]);
    dsp->connect_port (plugin, Lv2Ports::latency, &latency);
    dsp->connect_port (plugin, Lv2Ports::enabled, &enabled);
    dsp->activate (plugin);
    dsp->run (plugin, 256);

    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 500, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin };
    const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
    const LV2_Feature resizeFeature { LV2_UI__resize, &host.resize };
    const LV2_Feature* uiFeatures[] = { &host.mapFeature, &instanceAccess, &parentFeature, &resizeFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    auto* editor = ui->instantiate (ui, Lv2Ports::pluginUri, WIMBFX_LV2_BUNDLE, Host::write, &host, &widget, uiFeatures);
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (widget, nullptr);
    EXPECT_EQ (host.requestedSize, std::make_pair (944, 448));

    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);
    // The host's UI thread idles the editor while its audio thread runs the plug-in.
    const auto spin = [&] (int milliseconds)
    {
        std::atomic<bool> stop { false };
        std::thread audioThread ([&]
                                 {
                                     while (! stop)
                                     {
                                         dsp->run (plugin, 256);
                                         juce::Thread::sleep (5);
                                     } });
        for (int i = 0; i < milliseconds / 10; ++i)
        {
            EXPECT_EQ (idle->idle (editor), 0);
            juce::Thread::sleep (10);
        }
        stop = true;
        audioThread.join();
    };
    spin (500);

    // The power button at the left of the header, (34, 33) in the editor's 1180 x 560 layout.
    const auto window = juce::String ((juce::int64) reinterpret_cast<uintptr_t> (widget));
    ASSERT_EQ (formats::run ({ "xdotool", "mousemove", "--window", window, "27", "26", "click", "1" }).exitCode, 0);
    spin (1000);

    const auto bypassPort = Lv2Ports::firstParameter + (uint32_t) ParameterIds::numParameters - 1;
    const auto bypassWrite = std::find (host.writes.begin(), host.writes.end(), std::make_pair (bypassPort, 1.0f));
    EXPECT_NE (bypassWrite, host.writes.end()) << host.writes.size() << " writes";

    // The host's own port changes come in through run() and are not echoed back as writes.
    host.writes.clear();
    controls[1] = 0.25f;
    spin (500);
    EXPECT_TRUE (host.writes.empty());

    EXPECT_EQ (xErrors.load(), 0);

    ui->cleanup (editor);
    dsp->deactivate (plugin);
    dsp->cleanup (plugin);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);
}
