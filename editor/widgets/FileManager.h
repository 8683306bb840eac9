#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

// Shows a file's folder (or a folder) in the desktop's file manager. The folder is handed to the opener as one
// argument, never through a shell, so no character of a name can run as a command.
class FileManager
{
public:
    FileManager() = default;

    // False when there is no folder to show or the opener could not be started.
    bool reveal (const juce::File& fileOrFolder);

    // The opener, given the folder as its only argument.
    juce::String opener = "xdg-open";

private:
    std::vector<std::unique_ptr<juce::ChildProcess>> running; // kept so finished openers are reaped, not left behind

    JUCE_DECLARE_NON_COPYABLE (FileManager)
};
