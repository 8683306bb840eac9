/*
 * Writes a temporary settings file that holds one language value, then points XDG_CONFIG_HOME at
 * its folder while the object lives. The constructor picks an unused folder in the temp directory,
 * writes the file at once, and swaps the variable while noting whether one was already set. The
 * destructor restores or unsets the variable and deletes the folder.
 */
#include "ScopedLanguageSetting.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>

namespace gkdump
{
ScopedLanguageSetting::ScopedLanguageSetting (const juce::String& code)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("grusk-editor-dump-config", {}, false))
    , file (folder.getChildFile ("Vindskafte").getChildFile ("KUGGVERKET.settings"))
{
    file.getParentDirectory().createDirectory();

    juce::PropertiesFile::Options options;
    options.applicationName = "KUGGVERKET";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns off automatic saving, so the explicit save below is what writes the
    // file.
    options.millisecondsBeforeSaving = -1;
    {
        juce::PropertiesFile settings (file, options);
        settings.setValue ("sprak", code);
        settings.save();
    }

    if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
    {
        previous = old;
        hadPrevious = true;
    }
    ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
}

ScopedLanguageSetting::~ScopedLanguageSetting()
{
    if (hadPrevious)
        ::setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_CONFIG_HOME");
    folder.deleteRecursively();
}
} // namespace gkdump
