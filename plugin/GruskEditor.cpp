/*
 * Builds the plugin window. The content panel is laid out at its fixed design size and drawn
 * through a scale transform taken from the window width. The language button sits at a fixed
 * design position under the same transform. The start size comes from the primary display's
 * height, and a language switch rebuilds the content on a later message-loop turn.
 */
#include "plugin/GruskEditor.h"

#include "editor/look/GkColours.h"
#include "plugin/GruskProcessor.h"
#include "sprak/Sprak.h"

namespace
{
constexpr int kW = GruskContent::kDesignWidth;
constexpr int kH = GruskContent::kDesignHeight;
const juce::Rectangle<int> kLanguageButton{ 138, 24, 38, 14 };
} // namespace

float GruskEditor::initialScaleFor (int displayHeight)
{
    if (displayHeight <= 0)
        return 1.0f;
    // 140 pixels of the display height are left free, and the result is kept between 0.45 and 1; a
    // height of zero or less gives 1.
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
    // The language as stored (or from the environment) before any text is made.
    sprak::laddaOm();
    // The content is built only after laddaOm, so its texts come out in the stored language.
    buildContent();

    languageButton.onClick = [this] { switchLanguage(); };
    addAndMakeVisible (languageButton);

    const float scale = initialScaleFor (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
    setResizable (true, true);
    // With the fixed aspect ratio, the window height always follows its width, and currentScale is
    // derived from that width.
    setResizeLimits (512, 524, 1920, 1968);
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio ((double) kW / (double) kH);
    setSize (juce::roundToInt (kW * scale), juce::roundToInt (kH * scale));
}

GruskEditor::~GruskEditor() = default;

void GruskEditor::buildContent()
{
    content = std::make_unique<GruskContent> (proc);
    sprak::oversattAllt (*content);
    addAndMakeVisible (*content);
    // Sent to the back so the language button, added separately, stays drawn over it.
    content->toBack();
}

void GruskEditor::switchLanguage()
{
    sprak::byt();
    languageButton.repaint();
    // The content is rebuilt after this click has finished with the button and the old content.
    juce::Component::SafePointer<GruskEditor> self (this);
    // Deleting the content inside the click would destroy components still in use. The SafePointer
    // lets the deferred call do nothing if the editor has meanwhile been closed.
    juce::MessageManager::callAsync (
        [self]
        {
            if (self == nullptr)
                return;
            self->content.reset();
            self->buildContent();
            self->languageButton.toFront (false);
            self->languageButton.repaint();
            // The new content has no bounds or transform yet; resized gives it both.
            self->resized();
        });
}

void GruskEditor::paint (juce::Graphics& g)
{
    g.fillAll (GkColours::ground);
}

void GruskEditor::resized()
{
    const auto t = juce::AffineTransform::scale (currentScale());
    // The content always keeps its design size; only the transform makes it fit the window.
    content->setBounds (0, 0, kW, kH);
    content->setTransform (t);
    languageButton.setBounds (kLanguageButton);
    languageButton.setTransform (t);
}
