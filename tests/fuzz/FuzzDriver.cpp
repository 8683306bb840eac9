// Stand-in for libFuzzer's main when the compiler has none: replays every file of the corpus folder
// given as argument, then feeds deterministic mutations of them (byte flips, cuts, splices, repeats).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by whichever fuzz target this driver is linked with; each target file here defines one.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

int main (int argc, char** argv)
{
    std::vector<std::string> corpus;
    // Only regular files directly inside the folder are read, not subfolders; a missing or
    // non-folder argument leaves the corpus empty.
    if (argc > 1 && std::filesystem::is_directory (argv[1]))
        for (const auto& e : std::filesystem::directory_iterator (argv[1]))
            if (e.is_regular_file())
            {
                std::ifstream in (e.path(), std::ios::binary);
                corpus.emplace_back (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
            }
    // One empty input keeps rng() % corpus.size() below from dividing by zero.
    if (corpus.empty())
        corpus.emplace_back ("");

    for (const auto& c : corpus)
        LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (c.data()), c.size());

    // A non-numeric or zero second argument gives 0 iterations, so only the replay runs.
    const int iterations = argc > 2 ? std::atoi (argv[2]) : 3000;
    // The fixed seed repeats the same mutation sequence on every run, so a crash reproduces.
    std::mt19937 rng (20261212);
    for (int i = 0; i < iterations; ++i)
    {
        std::string s = corpus[rng() % corpus.size()];
        const int edits = 1 + (int) (rng() % 8);
        for (int e = 0; e < edits; ++e)
        {
            // When the string is not empty, pos is always below its size; on an empty string 0
            // stays valid for resize and insert.
            const size_t pos = s.empty() ? 0 : rng() % s.size();
            // clang-format off
            switch (rng() % 6)
            {
                case 0: if (! s.empty()) s[pos] = (char) rng(); break;
                case 1: s.resize (pos); break;
                case 2: s.insert (pos, 1, "0123456789-.,;:|/e"[rng() % 18]); break;
                // erase clamps the count to the characters left after pos.
                case 3: if (! s.empty()) s.erase (pos, 1 + rng() % 16); break;
                case 4: s.insert (pos, corpus[rng() % corpus.size()].substr (0, 64)); break;
                // Cases 5 append the tail from pos, at most doubling the string; the 200000 cap
                // bounds growth.
                default: if (s.size() < 200000) s += s.substr (pos); break;
            }
            // clang-format on
        }
        LLVMFuzzerTestOneInput (reinterpret_cast<const uint8_t*> (s.data()), s.size());
    }
    std::printf ("fuzz driver: %zu corpus files, %d mutations, no crash\n", corpus.size(), iterations);
    return 0;
}
