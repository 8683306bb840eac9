#pragma once

// The output level and soft clip: gain 0.8 at 0 dB; samples above 0.8 bend towards 1.
namespace output
{
float gainFor (float outDb) noexcept;
void apply (float* samples, int numSamples, float gain) noexcept;
} // namespace output
