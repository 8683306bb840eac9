#include "editor/GruskContent.h"

#include "editor/GkColours.h"

GruskContent::GruskContent (GruskProcessor& processor)
    : proc (processor)
{
    setSize (kDesignWidth, kDesignHeight);
}

GruskContent::~GruskContent() = default;

void GruskContent::paint (juce::Graphics& g)
{
    g.fillAll (GkColours::ground);
}
