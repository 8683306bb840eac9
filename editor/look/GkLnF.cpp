/*
 * Draws the editor's text buttons, combo boxes and rotary knobs in the palette, and sizes their
 * fonts. Button fill and outline are picked from toggle, hover and press state. Combo boxes get a
 * fixed arrow at the right, which positionComboBoxText keeps the label clear of. Knobs are painted
 * in layers: a full track arc, a value arc, a round body and a rotated pointer. The file-local
 * constants keep corner radius and brightening the same across these painters.
 */
#include "editor/look/GkLnF.h"

#include "editor/look/GkColours.h"
#include "editor/look/GkFonts.h"

namespace
{
constexpr float kButtonCorner = 4.0f;
constexpr float kPressedBrighten = 0.15f;
constexpr float kHoverBrighten = 0.06f;
constexpr float kHoverOutlineAlpha = 0.6f;

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle, float toAngle,
                float lineWidth)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.strokePath (arc, juce::PathStrokeType (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

void GkLnF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                  bool highlighted, bool down)
{
    // Half a pixel in, so the one-pixel outline falls wholly inside the button's bounds.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    const bool toggled = button.getToggleState();
    // A toggled button fills with its own on colour instead of the background it was handed, and
    // its outline matches the fill so it shows no separate border.
    const auto base = toggled ? button.findColour (juce::TextButton::buttonOnColourId) : background;
    const auto hoverOutline = GkColours::sodium.withAlpha (kHoverOutlineAlpha);

    juce::Colour fill = base;
    juce::Colour outline = toggled ? base : GkColours::line2;

    // Pressing wins over hovering. An untoggled pressed button keeps the plain outline unless the
    // mouse is also over it.
    if (down)
    {
        fill = base.brighter (kPressedBrighten);
        outline = toggled ? fill : (highlighted ? hoverOutline : GkColours::line2);
    }
    else if (highlighted)
    {
        fill = base.brighter (kHoverBrighten);
        outline = toggled ? fill : hoverOutline;
    }

    g.setColour (fill);
    g.fillRoundedRectangle (area, kButtonCorner);
    g.setColour (outline);
    g.drawRoundedRectangle (area, kButtonCorner, 1.0f);
}

juce::Font GkLnF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button height, capped at 13 px: a 20 px button gets 10 px text, a 40 px button 13
    // px.
    return GkFonts::regular (juce::jmin (0.5f * (float) buttonHeight, 13.0f));
}

void GkLnF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.5f);
    g.setColour (GkColours::raised);
    g.fillRoundedRectangle (area, kButtonCorner);
    g.setColour (box.hasKeyboardFocus (true) ? GkColours::sodium : GkColours::line2);
    g.drawRoundedRectangle (area, kButtonCorner, 1.0f);

    const float w = (float) width;
    const float midY = (float) height * 0.5f;
    juce::Path arrow;
    // A downward triangle 8 px wide and 5 px tall whose tip sits 14 px in from the right edge.
    arrow.addTriangle (w - 18.0f, midY - 2.0f, w - 10.0f, midY - 2.0f, w - 14.0f, midY + 3.0f);
    g.setColour (GkColours::sodium);
    g.fillPath (arrow);
}

juce::Font GkLnF::getComboBoxFont (juce::ComboBox&)
{
    return GkFonts::regular (13.0f);
}

void GkLnF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 18 px short of the right edge, where the arrow begins, so text never runs
    // under it.
    label.setBounds (6, 1, box.getWidth() - 24, box.getHeight() - 2);
    const auto font = getComboBoxFont (box);
    // The font is set only when it differs, so a repeated layout pass leaves the label alone.
    if (label.getFont() != font)
        label.setFont (font);
}

juce::Font GkLnF::getPopupMenuFont()
{
    return GkFonts::regular (14.0f);
}

void GkLnF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                              float endAngle, juce::Slider& slider)
{
    const auto reduced = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (2.0f);
    const float d = juce::jmin (reduced.getWidth(), reduced.getHeight());
    // A zero or negative area draws nothing.
    if (d <= 0.0f)
        return;

    const auto square = reduced.withSizeKeepingCentre (d, d);
    const auto centre = square.getCentre();
    // The stroke is 9% of the diameter, at least 2.5 px. For d = 40 that is 3.6 px, and the arc
    // radius is (40 − 7.2) / 2 = 16.4, so the stroke's outer edge reaches 18.2 px, inside the 20
    // px half-width.
    const float lw = juce::jmax (0.09f * d, 2.5f);
    const float arcRadius = (d - 2.0f * lw) * 0.5f;
    // The angle grows linearly with position: 0 gives startAngle and 1 gives endAngle.
    const float angle = startAngle + position * (endAngle - startAngle);

    g.setColour (GkColours::line);
    strokeArc (g, centre, arcRadius, startAngle, endAngle, lw);

    // A range that runs through zero shows its value from zero, which sits at the middle of the sweep.
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const float arcFrom = bipolar ? (startAngle + endAngle) * 0.5f : startAngle;
    // The value arc is skipped when the value sits at its origin, where it would have no length.
    if (std::abs (angle - arcFrom) > 1.0e-4f)
    {
        g.setColour (slider.isEnabled() ? slider.findColour (juce::Slider::rotarySliderFillColourId)
                                        : GkColours::muted);
        strokeArc (g, centre, arcRadius, arcFrom, angle, lw);
    }

    // The body is inset 1.7 stroke widths, which leaves a gap between it and the arcs.
    const auto body = square.reduced (1.7f * lw);
    g.setColour (GkColours::raised);
    g.fillEllipse (body);
    g.setColour (GkColours::line2);
    g.drawEllipse (body, 1.0f);

    // The pointer is built pointing up from the centre, then turned to the current angle.
    const float bodyRadius = body.getWidth() * 0.5f;
    const float pointerLength = 0.32f * body.getWidth();
    juce::Path pointer;
    // The bar starts 3 px short of the body's rim above the centre and runs pointerLength
    // downward. Rotating before translating turns it about the knob's centre.
    pointer.addRoundedRectangle (-1.5f, -(bodyRadius - 3.0f), 3.0f, pointerLength, 1.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
    g.setColour (GkColours::pointer);
    g.fillPath (pointer);
}
