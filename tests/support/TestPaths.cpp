#include "tests/support/TestPaths.h"

namespace gk::test
{
static juce::File fromEnv (const char* name)
{
    const auto v = juce::SystemStats::getEnvironmentVariable (name, {});
    return v.isNotEmpty() ? juce::File (v) : juce::File::getCurrentWorkingDirectory();
}

juce::File sourceDir() { return fromEnv ("GRUSK_SOURCE_DIR"); }
juce::File binaryDir() { return fromEnv ("GRUSK_BINARY_DIR"); }

TempDir::TempDir (const juce::String& prefix)
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getNonexistentChildFile (prefix, {}, false))
{
    dir.createDirectory();
}

TempDir::~TempDir() { dir.deleteRecursively(); }
} // namespace gk::test
