// The standalone application: JUCE's standalone window around the same processor and editor as the
// plugin formats. Beside what JUCE's own app does, it keeps its settings (audio device and the
// instrument's saved state) in the user's configuration folder, prefers a running JACK server to
// ALSA on its first start, says plainly when no audio device could be opened instead of staying
// silent, saves the state however it is asked to quit, and takes "--play" to start GRUSK's own clock.
#include "library/UserFolders.h"
#include "plugin/GruskProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace
{
// The settings file: audio device setup, window position and the state block ("filterState").
juce::File settingsFile()
{
    return gk::configFolder().getChildFile ("Vindskafte").getChildFile ("GRUSK.settings");
}

const char* const noDeviceTitle = "GRUSK: no audio device";
const char* const noDeviceText = "No audio device could be opened, so GRUSK cannot be heard.\n"
                                 "Start a JACK server or free the sound card, then choose a device under "
                                 "Options > Audio/MIDI Settings.";

class GruskStandaloneApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        auto* settings = new juce::PropertiesFile (settingsFile(), options);
        const bool firstStart = !settings->containsKey ("audioSetup");

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), settings,
            true);

        auto& devices = window->getDeviceManager();
        if (firstStart)
            preferRunningJack (devices);

        if (auto* device = devices.getCurrentAudioDevice())
            std::cout << "GRUSK: playing through " << devices.getCurrentAudioDeviceType() << " \"" << device->getName()
                      << "\"" << std::endl;
        else
            reportNoDevice();

        if (juce::StringArray::fromTokens (commandLine, true).contains ("--play"))
            if (auto* grusk = dynamic_cast<GruskProcessor*> (window->getAudioProcessor()))
                grusk->setPlaySelf (true);

        window->setVisible (true);
    }

    void shutdown() override
    {
        // Reached from the window's close button, the desktop's quit request and Ctrl-C alike.
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        window = nullptr;
    }

    void systemRequestedQuit() override { quit(); }

private:
    // A JACK server that is already running is what the user set up for audio; ALSA is the fallback.
    static void preferRunningJack (juce::AudioDeviceManager& devices)
    {
        for (auto* type : devices.getAvailableDeviceTypes())
        {
            if (type->getTypeName() != "JACK")
                continue;
            type->scanForDevices();
            if (type->getDeviceNames (false).isEmpty())
                return;
            devices.setCurrentAudioDeviceType (type->getTypeName(), true);
            return;
        }
    }

    static void reportNoDevice()
    {
        std::cerr << noDeviceTitle << ": " << noDeviceText << std::endl;
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, noDeviceTitle, noDeviceText);
    }

    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new GruskStandaloneApp();
}
