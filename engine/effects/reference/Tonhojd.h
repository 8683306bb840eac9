#pragma once

#include "engine/effects/reference/RingEffect.h"

#include <cmath>

namespace gk::reference
{
// TONHÖJD: a two-tap pitch shifter over a 45 ms window, faded in while a 1/16 has drawn a ratio.
struct Tonhojd : RingEffect
{
    float mix = 0.0f;
    float ratio = 1.0f; // the last ratio drawn other than 1: the shifter keeps it while fading out
    float phase = 0.0f;

    void prepare (float sampleRate)
    {
        RingEffect::prepare (sampleRate);
        mix = phase = 0.0f;
        ratio = 1.0f;
    }

    void process (Frame& x, const Moment& m) noexcept
    {
        record (x);
        const float drawn = m.choices.pitchRatio;
        const float target = (m.amount[fxTonhojd] > 0.01f && drawn != 1.0f) ? 1.0f : 0.0f;
        mix += (target - mix) * 0.004f;
        if (drawn != 1.0f)
            ratio = drawn;
        if (!(mix > 0.001f))
            return;
        const float window = 0.045f * m.sampleRate;
        phase += (1.0f - ratio) / window;
        phase -= std::floor (phase);
        float other = phase + 0.5f;
        other -= std::floor (other);
        const Frame first = recorded (phase * window), second = recorded (other * window);
        const float w1 = std::sin (fxdsp::kPi * phase), w2 = std::sin (fxdsp::kPi * other);
        const Frame shifted{ 0.75f * (first.left * w1 + second.left * w2),
                             0.75f * (first.right * w1 + second.right * w2) };
        blend (x, shifted, mix);
    }
};
} // namespace gk::reference
