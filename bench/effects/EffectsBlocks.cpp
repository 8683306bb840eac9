// A fixed number of blocks of one benchmark situation, for instruction counts that do not depend
// on the machine's load:
//   valgrind --tool=callgrind --toggle-collect='*measured*' bench_effects_blocks <situation> [blocks]
// The instructions collected divided by the block count is the cost of one block.
#include "bench/effects/EffectsScenarios.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using namespace gk::bench;

template <class Run> __attribute__ ((noinline)) void measured (Run& run, int blocks)
{
    for (int i = 0; i < blocks; ++i)
        run.block();
}

template <class Run> float go (Run& run, int blocks, double& nsPerBlock)
{
    // Past the first beats, the smoothers' start and the first seconds in which DUBB's ring still fills.
    for (int i = 0; i < 2000; ++i)
        run.block();
    const auto start = std::chrono::steady_clock::now();
    measured (run, blocks);
    nsPerBlock = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count() / blocks;
    return run.L[0];
}
} // namespace

int main (int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const int blocks = argc > 2 ? std::atoi (argv[2]) : 1000;
    float out = 0.0f;
    double ns = 0.0;
    if (what == "mangler-zero")
    {
        ManglerRun run ({});
        out = go (run, blocks, ns);
    }
    else if (what == "mangler-half")
    {
        ManglerRun run ({ 0.5f, 0.5f });
        out = go (run, blocks, ns);
    }
    else if (what == "mangler-locks")
    {
        ManglerRun run ({ 0.0f, 0.0f, -1, true });
        out = go (run, blocks, ns);
    }
    else if (what.rfind ("mangler-one-", 0) == 0)
    {
        ManglerRun run ({ 0.3f, 0.0f, std::atoi (what.c_str() + 12) });
        out = go (run, blocks, ns);
    }
    else if (what == "bus-off")
    {
        BusRun run (gk::BusKnobs{}, false);
        out = go (run, blocks, ns);
    }
    else if (what == "bus-on")
    {
        BusRun run (kBusOn, false);
        out = go (run, blocks, ns);
    }
    else if (what == "bus-fresh")
    {
        BusRun run (kBusFresh, false);
        out = go (run, blocks, ns);
    }
    else
    {
        std::fprintf (
            stderr, "usage: bench_effects_blocks "
                    "mangler-zero|mangler-half|mangler-locks|mangler-one-<effect>|bus-off|bus-on|bus-fresh [blocks]\n");
        return 2;
    }
    std::printf ("%s: %d blocks, %.0f ns per block (wall clock), last sample %g\n", what.c_str(), blocks, ns,
                 (double) out);
    return 0;
}
