#include "plugin/GruskEditor.h"

#include "editor/GkColours.h"
#include "plugin/GruskProcessor.h"

namespace
{
constexpr int kW = GruskContent::kDesignWidth;
constexpr int kH = GruskContent::kDesignHeight;
} // namespace

float GruskEditor::initialScaleFor (int displayHeight)
{
    if (displayHeight <= 0)
        return 1.0f;
    return juce::jlimit (0.45f, 1.0f, (float) (displayHeight - 140) / (float) kH);
}

float GruskEditor::initialScaleFor (const juce::Displays::Display* primary)
{
    return initialScaleFor (primary != nullptr ? primary->totalArea.getHeight() : 0);
}

GruskEditor::GruskEditor (GruskProcessor& processor)
    : juce::AudioProcessorEditor (processor)
    , proc (processor)
{
    content = std::make_unique<GruskContent> (proc);
    addAndMakeVisible (*content);

    languageButton.setTooltip ("Svenska / English");
    languageButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (languageButton);

    const float scale = initialScaleFor (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());

    setResizable (true, true);
    setResizeLimits (512, 524, 1920, 1968);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) kW / (double) kH);
    setSize (juce::roundToInt (kW * scale), juce::roundToInt (kH * scale));
}

GruskEditor::~GruskEditor() = default;

void GruskEditor::paint (juce::Graphics& g)
{
    g.fillAll (GkColours::ground);
}

void GruskEditor::resized()
{
    const auto t = juce::AffineTransform::scale (currentScale());
    content->setBounds (0, 0, kW, kH);
    content->setTransform (t);
    languageButton.setBounds (138, 24, 38, 14);
    languageButton.setTransform (t);
}
