// The standalone application: the framework's standalone window and settings file, except that
// the device input is live on the first start, since an effect with a muted input plays nothing.
// The input mute stays in the audio settings and the user's choice is kept from then on. A
// settings file the wrapper could not read is put aside first, so the app starts with defaults.
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "core/StandaloneSettings.h"

namespace
{
// The wrapper's own key; without it the wrapper mutes the input.
constexpr const char* muteInputKey = "shouldMuteInput";

class WimbStandaloneApp : public juce::JUCEApplication
{
public:
    WimbStandaloneApp()
    {
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Where the file stays unreadable (its folder is read-only), the app runs on settings
        // of its own for this run and leaves the file alone.
        juce::PropertySet* settings = &unsavedSettings;
        if (StandaloneSettings::setAsideIfUnreadable (options.getDefaultFile()))
            settings = appProperties.getUserSettings();

        if (! settings->containsKey (muteInputKey))
            settings->setValue (muteInputKey, false);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                     juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                                     settings,
                                                                     false);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
                                         {
                                                 if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                     app->systemRequestedQuit(); });
        }
        else
        {
            quit();
        }
    }

private:
    juce::PropertiesFile::Options options;
    juce::ApplicationProperties appProperties;
    juce::PropertySet unsavedSettings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new WimbStandaloneApp(); }
