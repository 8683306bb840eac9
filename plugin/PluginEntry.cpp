#include "plugin/GruskProcessor.h"

// The wrapper's factory: one processor per plugin instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GruskProcessor();
}
