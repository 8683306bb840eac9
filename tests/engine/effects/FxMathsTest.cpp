#include "engine/effects/FxMaths.h"
#include "engine/effects/FxRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using gk::fxdsp::FastMaths;
using gk::fxdsp::LibraryMaths;

namespace
{
template <class F, class G> double worstAbsoluteError (F fast, G exact, float lo, float hi, int steps)
{
    double worst = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        const float x = lo + (hi - lo) * (float) i / (float) steps;
        worst = std::max (worst, std::abs ((double) fast (x) - (double) exact (x)));
    }
    return worst;
}
} // namespace

TEST (FxMaths, FastTanhIsWithinAMillionthEverywhere)
{
    EXPECT_LE (worstAbsoluteError (FastMaths::tanh, LibraryMaths::tanh, -20.0f, 20.0f, 2000000), 1e-6);
    EXPECT_LE (worstAbsoluteError (FastMaths::tanh, LibraryMaths::tanh, -1e-3f, 1e-3f, 200000), 1e-9);
    EXPECT_EQ (FastMaths::tanh (0.0f), 0.0f);
    EXPECT_EQ (FastMaths::tanh (1e30f), FastMaths::tanh (8.0f));
    EXPECT_LE (FastMaths::tanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_GE (FastMaths::tanh (-std::numeric_limits<float>::infinity()), -1.0f);
    // Odd and bounded, as the bend and the clipper rely on.
    for (float x = 0.0f; x < 12.0f; x += 0.001f)
    {
        ASSERT_EQ (FastMaths::tanh (-x), -FastMaths::tanh (x));
        ASSERT_LE (FastMaths::tanh (x), 1.0f);
    }
}

TEST (FxMaths, FastTrigAndLevelsAreWithinAMillionth)
{
    EXPECT_LE (worstAbsoluteError (FastMaths::sinPi, LibraryMaths::sinPi, 0.0f, 1.0f, 1000000), 1e-6);
    EXPECT_LE (worstAbsoluteError (FastMaths::cosTwoPi, LibraryMaths::cosTwoPi, 0.0f, 2.0f, 1000000), 1e-6);
    // The compressor's level in log10 units, and its gain relative to the library's.
    EXPECT_LE (worstAbsoluteError (FastMaths::log10, LibraryMaths::log10, 1e-6f, 4.0f, 1000000), 1e-6);
    // Gains: powf (10, db / 20) rounds db / 20 to float first and is itself up to 6e-7 off the true
    // value; the replacement stays within a millionth of the true value, as the library does.
    auto exactGain = [] (float db) { return std::pow (10.0, (double) db / 20.0); };
    for (const auto gain : { FastMaths::dbToGain, LibraryMaths::dbToGain })
    {
        double worst = 0.0;
        for (int i = 0; i <= 1000000; ++i)
        {
            const float db = -100.0f + 130.0f * (float) i / 1e6f;
            worst = std::max (worst, std::abs (gain (db) / exactGain (db) - 1.0));
        }
        EXPECT_LE (worst, 1e-6);
    }
    EXPECT_LE (worstAbsoluteError ([] (float x) { return FastMaths::exp2 (x) / LibraryMaths::exp2 (x); },
                                   [] (float) { return 1.0f; }, 3.0f, 15.0f, 1000000),
               1e-6);
}

TEST (FxRing, ReadsBackWhatWasWritten)
{
    gk::FxRing ring;
    ring.setSize (16);
    EXPECT_EQ (ring.getSize(), 16);
    for (int i = 0; i < 40; ++i) // wraps twice
        ring.write ((float) i, (float) -i);
    EXPECT_EQ (ring.read (0, 0.0), 39.0f);
    EXPECT_EQ (ring.read (1, 0.0), -39.0f);
    EXPECT_EQ (ring.read (0, 5.0), 34.0f);
    EXPECT_FLOAT_EQ (ring.read (0, 2.25), 36.75f);
    // Clamped to size - 3, and a NaN delay reads the last sample.
    EXPECT_EQ (ring.read (0, 1000.0), 26.0f);
    EXPECT_EQ (ring.read (0, -4.0), 39.0f);
    EXPECT_EQ (ring.read (0, std::numeric_limits<double>::quiet_NaN()), 39.0f);
    // Across the wrap point: the write index is 8, sample 32 sits at index 0.
    EXPECT_FLOAT_EQ (ring.read (0, 7.5), 31.5f);

    ring.clear();
    EXPECT_EQ (ring.getWriteIndex(), 0);
    EXPECT_EQ (ring.read (0, 3.0), 0.0f);

    gk::FxRing empty;
    empty.write (1.0f, 1.0f);
    EXPECT_EQ (empty.read (0, 0.0), 0.0f);
}
