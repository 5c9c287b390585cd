// The editor as an LV2 X11 UI. It reaches the processor through instance access, runs on the
// host's UI thread through idle calls, and sends every change it makes to the host as a port
// value, so that the host's controls, automation and saved session follow the editor.
#include "lv2/Lv2Handle.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
// While a UI is open the host's UI thread is the message thread: the shared thread pauses.
class HostDrivenLoop
{
public:
    HostDrivenLoop()
    {
        messages->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    ~HostDrivenLoop() { messages->start(); }

    void dispatch()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

private:
    juce::SharedResourcePointer<Lv2MessageThread> messages;
};

class Ui : private juce::AudioProcessorParameter::Listener
{
public:
    Ui (Lv2Instance& instanceIn, void* parent, const LV2UI_Resize* resize, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn)
        : instance (instanceIn), write (writeIn), controller (controllerIn)
    {
        editor.reset (instance.processor.createEditorIfNeeded());
        if (editor == nullptr)
            return;

        editor->setVisible (true);
        editor->addToDesktop (0, parent);
        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, editor->getWidth(), editor->getHeight());

        for (auto* parameter : instance.processor.getParameters())
            parameter->addListener (this);
    }

    ~Ui() override
    {
        for (auto* parameter : instance.processor.getParameters())
            parameter->removeListener (this);
        if (editor != nullptr)
            instance.processor.editorBeingDeleted (editor.get());
    }

    void* widget() const { return editor != nullptr ? editor->getWindowHandle() : nullptr; }
    void idle() { loop->dispatch(); }

private:
    // Changes from the audio thread are the host's own port values coming in; those from the
    // message thread are the editor's and go to the host.
    void parameterValueChanged (int index, float) override
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread() || write == nullptr)
            return;

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (instance.processor.getParameters()[index]);
        if (parameter == nullptr)
            return;
        const float value = parameter->convertFrom0to1 (parameter->getValue());
        write (controller, Lv2Ports::firstParameter + (uint32_t) index, sizeof (float), 0, &value);
    }

    void parameterGestureChanged (int, bool) override {}

    juce::SharedResourcePointer<HostDrivenLoop> loop;
    Lv2Instance& instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

template <typename Data>
Data* feature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return static_cast<Data*> ((*f)->data);
    return nullptr;
}

struct UiHandle
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<Ui> ui;
};

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* plugin = feature<Lv2Handle> (features, LV2_INSTANCE_ACCESS_URI);
    auto* parent = feature<void> (features, LV2_UI__parent);
    if (plugin == nullptr || plugin->instance == nullptr || parent == nullptr || std::strcmp (pluginUri, Lv2Ports::pluginUri) != 0)
        return nullptr;

    auto handle = std::make_unique<UiHandle>();
    handle->ui = std::make_unique<Ui> (*plugin->instance, parent, feature<const LV2UI_Resize> (features, LV2_UI__resize), write, controller);
    if (handle->ui->widget() == nullptr)
        return nullptr;

    *widget = handle->ui->widget();
    return handle.release();
}

int idle (LV2UI_Handle handle)
{
    static_cast<UiHandle*> (handle)->ui->idle();
    return 0;
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { idle };
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const LV2UI_Descriptor descriptor {
    Lv2Ports::uiUri,
    instantiate,
    [] (LV2UI_Handle handle)
    { delete static_cast<UiHandle*> (handle); },
    // The editor follows the processor's parameters, which the host's ports drive already.
    [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
    extensionData,
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
