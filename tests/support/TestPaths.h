#pragma once

#include <juce_core/juce_core.h>

namespace gk::test
{
// The source tree (for stored fixtures and reference renders) and the build tree.
juce::File sourceDir();
juce::File binaryDir();

// A fresh, empty folder under the system temp folder, deleted when the object dies.
class TempDir
{
public:
    explicit TempDir (const juce::String& prefix = "grusk-test");
    ~TempDir();
    const juce::File& get() const noexcept { return dir; }
    juce::File child (const juce::String& name) const { return dir.getChildFile (name); }

private:
    juce::File dir;
};
} // namespace gk::test
