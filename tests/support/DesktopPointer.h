#pragma once

// Real pointer input for widget tests: a drag-and-drop host window on the desktop that records
// the drags it starts, and a pointer that presses, moves and releases through the window's peer,
// so the framework's mouse source is really dragging (which starting a drag requires).
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include <dlfcn.h>
#endif

namespace desktoppointer
{
// JUCE installs an X error handler only in a standalone app. On a bare X server without a window
// manager a few window-manager atoms do not exist, and creating a window then raises an X error
// that Xlib's default handler answers by ending the process; ignore such errors as the app does.
inline void ignoreXErrors()
{
#if JUCE_LINUX
    static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*)
                            { return 0; });
        return true;
    }();
    (void) installed;
#endif
}

class DragHost : public juce::Component, public juce::DragAndDropContainer
{
public:
    explicit DragHost (int width = 700, int height = 600)
    {
        setBounds (0, 0, width, height);
        ignoreXErrors();
        addToDesktop (0);
        setVisible (true);
    }

    ~DragHost() override { removeFromDesktop(); }

    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details) override
    {
        ++dragsStarted;
        lastSource = details.sourceComponent.get();
        lastDescription = details.description.toString();
    }

    int dragsStarted = 0;
    juce::Component* lastSource = nullptr;
    juce::String lastDescription;
};

// Presses, drags and releases the main mouse source inside a host window. The system pointer is
// left alone: test processes may share one display, so only hover checks place it (placeMouse),
// and a check that asks where the pointer is should not depend on a press.
class Pointer
{
public:
    explicit Pointer (juce::Component& hostWindow)
        : host (hostWindow) {}

    ~Pointer()
    {
        if (down)
            release();
    }

    void press (juce::Component& target, juce::Point<int> local)
    {
        position = pressedAt = host.getLocalPoint (&target, local).toFloat();
        down = true;
        send (juce::ModifierKeys::leftButtonModifier);
    }

    // Drags to the given offset from the press point.
    void dragTo (juce::Point<int> offsetFromPress)
    {
        position = pressedAt + offsetFromPress.toFloat();
        send (juce::ModifierKeys::leftButtonModifier);
    }

    void release()
    {
        down = false;
        send (0);
    }

    // Puts the system mouse pointer, the one hover checks ask, over a point of a component.
    static void placeMouse (juce::Component& target, juce::Point<int> local)
    {
        juce::Desktop::setMousePosition (target.localPointToGlobal (local));
    }

private:
    void send (int buttons)
    {
        // Far apart in time, so that successive presses never count as double clicks.
        clock += 1000;
        const juce::ModifierKeys mods (buttons);
        juce::ModifierKeys::currentModifiers = mods;
        if (auto* peer = host.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock);
    }

    juce::Component& host;
    juce::Point<float> position, pressedAt;
    bool down = false;
    inline static juce::int64 clock = juce::Time::currentTimeMillis();
};
} // namespace desktoppointer
