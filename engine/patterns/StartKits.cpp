/*
 * Synthesises four built-in stereo loops from code and wraps each as LoopData. render allocates a
 * cleared two-channel buffer of kFrames samples and draws one kit into it through Canvas, whose
 * writes wrap modulo kFrames. The random generator is seeded with index + 1000, so each kit
 * renders identically every time. make then names the loop, tags its path and hands it to
 * finishLoop with the caller's sens and split.
 */
#include "engine/patterns/StartKits.h"

#include "engine/loops/LoopAnalysis.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace gk::start
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586476925286766559;
    constexpr double kPi = kTwoPi / 2.0;

    int stepFrame (int step)
    {
        // Divides the loop into 32 steps, and the 64-bit product keeps step × kFrames from
        // overflowing an int. Step 8 lands at kFrames / 4.
        return (int) ((int64_t) step * kFrames / 32);
    }

    // Every event is mixed in; whatever runs past the end of the two bars comes back in at the start,
    // so the loop plays seamlessly.
    class Canvas
    {
    public:
        // Only raw pointers to channels 0 and 1 are kept, so the buffer needs two channels and
        // must outlive the canvas.
        explicit Canvas (juce::AudioBuffer<float>& b)
            : left (b.getWritePointer (0))
            , right (b.getWritePointer (1))
        {
        }

        void add (int position, double l, double r) noexcept
        {
            // Every position passed here is non-negative, so the modulo folds a tail that runs
            // past kFrames back to the start.
            const int p = position % kFrames;
            left[p] += (float) l;
            right[p] += (float) r;
        }

    private:
        float* left;
        float* right;
    };

    double noise (juce::Random& random)
    {
        // Uniform on [-1, 1).
        return 2.0 * random.nextFloat() - 1.0;
    }

    // ---- START A  SUB/KICK ---------------------------------------------------------------------

    void kick (Canvas& c, int position, double gain, double sweep, double base)
    {
        double phase = 0.0;
        // The level decays with a 0.19 s time constant after a 2 ms linear fade-in. The first 90
        // samples add an alternating ±0.25 click that dies over about 18 samples.
        for (int i = 0; i < 20160; ++i)
        {
            const double t = i / kSampleRate;
            double amp = std::exp (-t / 0.19);
            if (t < 0.002)
                amp *= t / 0.002;
            double x = std::sin (phase) * amp;
            if (i < 90)
                x += (i % 2 == 1 ? 0.25 : -0.25) * std::exp (-i / 18.0);
            // The frequency glides from sweep + base down toward base with a 28 ms time constant.
            // For example, 119 + 46 = 165 Hz at the onset falls toward 46 Hz.
            phase += kTwoPi * (sweep * std::exp (-t / 0.028) + base) / kSampleRate;
            // tanh soft-saturates the sine, rounding its peaks.
            const double v = std::tanh (1.6 * x) * gain;
            c.add (position + i, v, v);
        }
    }

    void sub (Canvas& c, int position, double gain)
    {
        for (int i = 0; i < 7679; ++i)
        {
            const double t = i / kSampleRate;
            // A saturated sine with a 6 ms linear attack and a 72 ms decay.
            const double v = std::tanh (1.3 * std::sin (kTwoPi * 43.65 * t)) * std::exp (-t / 0.072) *
                             std::min (t / 0.006, 1.0) * gain;
            c.add (position + i, v, v);
        }
    }

    void renderSubKick (Canvas& c)
    {
        // Kicks land on steps 0, 4, …, 28, with 0 and 16 at full level and the rest at 0.92. A
        // softer kick with a different sweep follows on step 30. This kit uses no random draws.
        for (int step = 0; step < 32; step += 4)
            kick (c, stepFrame (step), (step == 0 || step == 16) ? 1.0 : 0.92, 119.0, 46.0);
        kick (c, stepFrame (30), 0.35, 113.0, 52.0);

        for (int step : { 2, 6, 10, 13, 18, 22, 26, 29 })
            sub (c, stepFrame (step), (step == 13 || step == 29) ? 0.35 : 0.55);
    }

    // ---- START B  TRÄKLICK ---------------------------------------------------------------------

    void renderWoodClicks (Canvas& c, juce::Random& random)
    {
        const int steps[] = { 3, 6, 10, 12, 15, 19, 22, 25, 28, 31 };
        const double bases[] = { 1180.0, 860.0, 1520.0 };
        const double ratios[] = { 1.0, 1.51, 2.37 };

        for (int i = 0; i < 10; ++i)
        {
            const int step = steps[i];
            // Pans alternate between the sides. With pan 0.25 the left gain is 0.75 and the right
            // 1.25.
            const double pan = (i % 2 == 1) ? 0.25 : -0.2;
            const double f = bases[i % 3];
            // The random draw happens only for steps other than 12 and 28, so those two steps skip
            // a draw and shift every later draw in this kit.
            const double velocity = (step == 12 || step == 28) ? 0.95 : 0.55 + 0.2 * random.nextFloat();

            // Chamberlin state-variable band-pass on the noise: a woody knock around 1.8 f.
            const double tune = 2.0 * std::sin (kPi * 1.8 * f / kSampleRate);
            const double damping = 0.6;
            double low = 0.0, band = 0.0;

            const int position = stepFrame (step);
            for (int n = 0; n < 4320; ++n)
            {
                const double t = n / kSampleRate;
                double x = 0.0;
                for (int k = 0; k < 3; ++k)
                    x += std::sin (kTwoPi * ratios[k] * f * t) * std::exp (-t / (0.022 / (1.0 + 0.6 * k)));

                const double in = noise (random);
                low += tune * band;
                const double high = in - low - damping * band;
                band += tune * high;
                // The filtered noise is a burst that fades with a 6 ms time constant, on top of
                // the partials.
                x += band * 1.4 * std::exp (-t / 0.006);

                x *= velocity * 0.45;
                c.add (position + n, x * (1.0 - pan), x * (1.0 + pan));
            }
        }
    }

    // ---- START C  METALL -----------------------------------------------------------------------

    void renderMetal (Canvas& c, juce::Random& random)
    {
        for (int i = 0; i < 32; ++i)
        {
            const int position = stepFrame (i);
            // The high-pass state is declared inside the loop, so it restarts at zero for each
            // step's hit.
            double y = 0.0, previous = 0.0;
            auto highPassedNoise = [&]
            {
                const double x = noise (random);
                y = 0.92 * (y + x - previous);
                previous = x;
                return y;
            };

            // Steps 2, 6, 10, … always get a longer burst with a random decay of 12–22 ms, lasting
            // five decay times at 48000 samples per second; τ = 0.012 gives 2880 samples. The
            // other steps each get a short 1440-sample tick with 32% chance.
            if (i % 4 == 2)
            {
                const double tau = 0.012 + 0.01 * random.nextFloat();
                const int length = (int) std::floor (48000.0 * tau * 5.0);
                for (int n = 0; n < length; ++n)
                {
                    const double v = highPassedNoise() * std::exp (-(n / kSampleRate) / tau) * 0.8 * 0.3;
                    c.add (position + n, 0.7 * v, 1.3 * v);
                }
            }
            else if (random.nextFloat() < 0.32f)
            {
                for (int n = 0; n < 1440; ++n)
                {
                    const double v = highPassedNoise() * std::exp (-(n / kSampleRate) / 0.006) * 0.35 * 0.3;
                    c.add (position + n, 1.35 * v, 0.65 * v);
                }
            }
        }

        const int pings[] = { 1, 7, 9, 14, 17, 20, 27 };
        for (int k = 0; k < 7; ++k)
        {
            const double frequency = (k % 2 == 0) ? 3170.0 : 2310.0;
            const double pan = (k % 2 == 0) ? 0.4 : -0.4;
            // Each of the seven pings alternates between 3170 Hz panned right and 2310 Hz panned
            // left, with a random decay of 12–32 ms.
            const double tau = 0.012 + 0.02 * random.nextFloat();
            const double velocity = 0.6 + 0.3 * random.nextFloat();
            const int length = (int) std::floor (48000.0 * tau * 5.0);
            const double w = kTwoPi * frequency;
            const int position = stepFrame (pings[k]);
            for (int n = 0; n < length; ++n)
            {
                const double t = n / kSampleRate;
                // The modulation index decays faster than the amplitude (0.6 τ against τ), so each
                // ping starts bright and ends as a purer tone.
                const double index = 3.2 * std::exp (-t / (0.6 * tau));
                const double x =
                    std::sin (index * std::sin (1.414 * w * t) + w * t + 0.4 * index * std::sin (3.71 * w * t)) *
                    std::exp (-t / tau) * velocity * 0.35;
                c.add (position + n, x * (1.0 - pan), x * (1.0 + pan));
            }
        }
    }

    // ---- START D  RÖK --------------------------------------------------------------------------

    std::vector<double> stab (double level)
    {
        const double notes[] = { 174.61, 207.65, 261.63, 311.13 };
        std::vector<double> out (15360);
        double y1 = 0.0, y2 = 0.0;
        for (int n = 0; n < 15360; ++n)
        {
            const double t = n / kSampleRate;
            double sum = 0.0;
            for (int j = 0; j < 4; ++j)
            {
                // Four sawtooths, each detuned upward by 0.2% more than the one before.
                const double cycles = (1.0 + 0.002 * j) * notes[j] * t;
                sum += 2.0 * (cycles - std::floor (cycles)) - 1.0;
            }
            const double e = std::min (t / 0.004, 1.0) * std::exp (-t / 0.09);
            // The filter opens with the envelope.
            const double k = 0.25 * e + 0.03;
            y1 += k * (sum - y1);
            y2 += k * (y1 - y2);
            out[(size_t) n] = e * y2 * level * 0.3;
        }
        return out;
    }

    void placeStabWithEchoes (Canvas& c, const std::vector<double>& s, int position)
    {
        for (size_t n = 0; n < s.size(); ++n)
            c.add (position + (int) n, s[n], s[n]);

        for (int j = 1; j <= 5; ++j)
        {
            // Five repeats, each 17142 samples after the last. Their gains are 0.52, 0.27, 0.14, …
            // and each is low-passed more heavily, with a falling from 0.28 at j = 1 to 0.1 at j =
            // 5.
            const double gain = std::pow (0.52, j);
            const double a = 0.5 / (0.8 * j + 1.0);
            // Odd repeats lean right and even ones lean left, so the echoes bounce between the
            // sides. Repeats that fall past kFrames wrap to the loop's start.
            const double leftShare = (j % 2 == 1) ? 0.3 : 1.0;
            const double rightShare = (j % 2 == 1) ? 1.0 : 0.3;
            const int at = position + 17142 * j;
            double z = 0.0;
            for (size_t n = 0; n < s.size(); ++n)
            {
                z += a * (s[n] - z);
                const double v = z * gain;
                c.add (at + (int) n, leftShare * v, rightShare * v);
            }
        }
    }

    void renderSmoke (Canvas& c, juce::Random& random)
    {
        // The two stabs start at 17142 and 125714 samples, each followed by its echoes.
        placeStabWithEchoes (c, stab (0.9), 17142);
        placeStabWithEchoes (c, stab (0.75), 125714);

        double y = 0.0;
        for (int n = 0; n < kFrames; ++n)
        {
            // A leaky integrator of noise makes a slow rumble under the stabs.
            y = 0.996 * y + 0.02 * noise (random);
            // The swell runs four cycles per loop, between 0.3 and 1.0.
            const double swell = (0.5 * std::sin (4.0 * kTwoPi * n / kFrames) + 0.5) * 0.7 + 0.3;
            const double v = swell * y * 0.35;
            c.add (n, v, 0.9 * v);
        }

        for (int n = 0; n < kFrames; ++n)
        {
            // Each sample has a 1.2e-4 chance of starting a crackle, a 40-sample pulse with random
            // size and sign.
            if (random.nextFloat() < 1.2e-4f)
            {
                const double amplitude = 0.2 + 0.5 * random.nextFloat();
                const double sign = random.nextFloat() < 0.5f ? -1.0 : 1.0;
                for (int m = 0; m < 40; ++m)
                {
                    const double v = sign * amplitude * std::exp (-m / 6.0);
                    c.add (n + m, v, 0.7 * v);
                }
            }
        }
    }
} // namespace

juce::String kitName (int index)
{
    switch (index)
    {
    // An index outside 0..3 gives an empty string.
    case 0:
        return "START A  SUB/KICK";
    case 1:
        // This name is built from explicit UTF-8 bytes through CharPointer_UTF8, and so is case
        // 3's.
        return juce::String (juce::CharPointer_UTF8 ("START B  TR\xc3\x84KLICK"));
    case 2:
        return "START C  METALL";
    case 3:
        return juce::String (juce::CharPointer_UTF8 ("START D  R\xc3\x96K"));
    default:
        return {};
    }
}

juce::AudioBuffer<float> render (int index)
{
    // An out-of-range index returns an empty buffer.
    if (index < 0 || index >= kNumKits)
        return {};

    juce::AudioBuffer<float> audio (2, kFrames);
    audio.clear();
    Canvas canvas (audio);
    juce::Random random (index + 1000);
    switch (index)
    {
    case 0:
        renderSubKick (canvas);
        break;
    case 1:
        renderWoodClicks (canvas, random);
        break;
    case 2:
        renderMetal (canvas, random);
        break;
    // After the range check, the default case is reached only for index 3.
    default:
        renderSmoke (canvas, random);
        break;
    }
    return audio;
}

std::shared_ptr<const LoopData> make (int index, float sens, bool split)
{
    // An out-of-range index returns a null pointer without rendering anything.
    if (index < 0 || index >= kNumKits)
        return {};

    auto loop = std::make_shared<LoopData>();
    loop->audio = render (index);
    loop->sampleRate = kSampleRate;
    loop->name = kitName (index);
    // The path is "synth:" followed by the index, for example "synth:2".
    loop->path = "synth:" + juce::String (index);
    return finishLoop (std::move (loop), sens, split, false);
}
} // namespace gk::start
