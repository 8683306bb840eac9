/*
 * Opens a file's folder, or a folder, by starting the opener as a child process that is held until
 * it exits.
 */
#include "editor/widgets/FileManager.h"

#include <algorithm>

bool FileManager::reveal (const juce::File& fileOrFolder)
{
    const auto folder = fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory();
    if (!folder.isDirectory())
        return false;

    // Finished openers are dropped first, so the list only holds those still running.
    running.erase (std::remove_if (running.begin(), running.end(), [] (const auto& p) { return !p->isRunning(); }),
                   running.end());
    auto process = std::make_unique<juce::ChildProcess>();
    if (!process->start (juce::StringArray{ opener, folder.getFullPathName() }, 0))
        return false;
    running.push_back (std::move (process));
    return true;
}
