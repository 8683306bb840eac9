/*
 * Derives a category and a tempo for a sound from its path and its first samples. analyseFile
 * reads up to kAnalysisSeconds of a file, mixes it to one channel and passes it to measure.
 * measure computes low-frequency share, onset rate, loud density, tonal clarity through
 * frameClarity, and a tempo from the envelope. classify prefers a category that keywordCategory
 * finds in the text keywordText builds from the path, and otherwise falls back to thresholds on
 * those measures; tempoFromName reads a tempo written in the file name.
 */
#include "library/LibraryAnalysis.h"

#include "engine/loops/LoopAnalysis.h"
#include "engine/loops/LoopLoader.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gk
{
const char* libCatName (int cat) noexcept
{
    // Indexed by category; anything outside 0..kNumLibCats-1 yields an empty string.
    static const char* const names[kNumLibCats] = { "TRUMMOR", "PERC", "BAS", "TON", "TEXTUR", "\xc3\x96VRIGT" };
    return cat >= 0 && cat < kNumLibCats ? names[cat] : "";
}

namespace
{
    // Normalised autocorrelation peak of one frame: how clearly it repeats at one pitch period.
    // Lags run from `lo` in steps of two below `hi`; a peak needs two lags before it, must rise from the
    // lag before, not fall to the lag after, and stand more than 0.5 above the lowest value so far.
    double frameClarity (const float* x, int len, int lo, int hi, std::vector<double>& prefix, std::vector<double>& r)
    {
        // prefix[k] is the energy of the first k samples, so the energy of any span is the
        // difference of two prefix values.
        prefix.resize ((size_t) len + 1);
        prefix[0] = 0.0;
        for (int k = 0; k < len; ++k)
            prefix[(size_t) k + 1] = prefix[(size_t) k] + (double) x[k] * (double) x[k];

        r.clear();
        // Lags advance by two, halving the work.
        for (int tau = lo; tau < hi; tau += 2)
        {
            const int m = len - tau;
            const float* a = x;
            const float* b = x + tau;
            // Eight running sums keep the loop vectorisable while the order stays fixed.
            float acc[8] = {};
            int k = 0;
            for (; k + 8 <= m; k += 8)
                for (int j = 0; j < 8; ++j)
                    acc[j] += a[k + j] * b[k + j];
            double dot = 0.0;
            for (int j = 0; j < 8; ++j)
                dot += (double) acc[j];
            for (; k < m; ++k)
                dot += (double) a[k] * (double) b[k];
            // e0 is the energy of a[0..m) and e1 that of b[0..m), so each r lies in -1..1; the
            // epsilon makes a silent span give 0 instead of dividing by zero.
            const double e0 = prefix[(size_t) m] - prefix[0];
            const double e1 = prefix[(size_t) len] - prefix[(size_t) tau];
            r.push_back (dot / (std::sqrt (std::max (0.0, e0 * e1)) + 1e-12));
        }

        double best = 0.0;
        double lowest = r.empty() ? 0.0 : r[0];
        // The last lag has no successor and is never a peak; lowest already includes r[j+1], so a
        // peak is measured against the lowest value up to the lag after it.
        for (size_t j = 1; j < r.size(); ++j)
        {
            if (j + 1 >= r.size())
                break;
            lowest = std::min ({ lowest, r[j], r[j + 1] });
            if (j >= 2 && r[j] > r[j - 1] && r[j] >= r[j + 1] && r[j] - lowest > 0.5)
                best = std::max (best, r[j]);
        }
        return best;
    }

    bool contains (const juce::String& text, std::initializer_list<const char*> words)
    {
        for (auto* w : words)
            if (text.contains (w))
                return true;
        return false;
    }
} // namespace

LibMeasures measure (const float* x, int n, double sr)
{
    LibMeasures m;
    // A null buffer, 255 or fewer samples, or a non-positive sample rate leave every measure at
    // its default.
    if (x == nullptr || n <= 255 || !(sr > 0.0))
        return m;

    // Low share.
    const double a = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 150.0 / sr);
    // One-pole low-pass with a 150 Hz corner; low is the share of total energy that passes it.
    double lp = 0.0, sumLp = 0.0, sumX = 0.0;
    for (int i = 0; i < n; ++i)
    {
        lp += ((double) x[i] - lp) * a;
        sumLp += lp * lp;
        sumX += (double) x[i] * (double) x[i];
    }
    if (!(sumX >= 1e-9)) // silent (or not a number)
        return m;
    m.low = sumLp / sumX;

    // Envelope of 10 ms windows.
    const int w = std::max (1, (int) (0.01 * sr));
    const int windows = n / w;
    std::vector<double> rms ((size_t) windows);
    for (int k = 0; k < windows; ++k)
    {
        double s = 0.0;
        for (int i = k * w; i < (k + 1) * w; ++i)
            s += (double) x[i] * (double) x[i];
        rms[(size_t) k] = std::sqrt (s / w);
    }
    const double seconds = n / sr;
    if (windows >= 2)
    {
        const double peak = *std::max_element (rms.begin(), rms.end());
        double smooth = rms[0];
        int onsets = 0, loud = 0;
        for (size_t k = 1; k < rms.size(); ++k)
        {
            const double v = rms[k];
            // An onset needs the window to jump above a slow running average, reach 12 % of the
            // loudest window and rise 25 % over the previous window; density is the share of
            // windows above 30 % of that peak.
            if (v > 1.8 * smooth && v > 0.12 * peak && v > 1.25 * rms[k - 1])
                ++onsets;
            if (v > 0.3 * peak)
                ++loud;
            smooth = 0.85 * smooth + 0.15 * v;
        }
        m.onsetRate = onsets / seconds;
        m.density = (double) loud / windows;
    }

    // Tonal clarity.
    const int len = std::min (n, (int) (0.05 * sr));
    if (n > len && len > 0)
    {
        const int hop = std::max (n / 40, len);
        const int lo = (int) (sr / 1000.0);
        const int hi = std::min (len - 1, (int) (sr / 40.0));
        std::vector<double> prefix, r;
        double sum = 0.0;
        int counted = 0;
        for (int u = 0; u + len < n && counted < 40; u += hop)
        {
            double energy = 0.0;
            for (int k = 0; k < len; ++k)
                energy += (double) x[u + k] * (double) x[u + k];
            // Near-silent frames are skipped instead of counting as 0 clarity.
            if (energy < len * 1e-6)
                continue;
            sum += frameClarity (x + u, len, lo, hi, prefix, r);
            ++counted;
        }
        m.tonal = counted > 0 ? sum / counted : 0.0;
    }

    // Tempo from the autocorrelation of onset strength at lags of 35..75 windows (80..171 BPM).
    if (windows > 200 && m.onsetRate > 1.0)
    {
        std::vector<double> o ((size_t) windows, 0.0);
        // Onset strength is the envelope's rise from the previous window; falls count as 0.
        for (size_t k = 1; k < o.size(); ++k)
            o[k] = std::max (0.0, rms[k] - rms[k - 1]);
        int bestLag = 0;
        double bestC = 0.0;
        for (int lag = 35; lag <= 75; ++lag)
        {
            double c = 0.0;
            for (size_t k = (size_t) lag; k < o.size(); ++k)
                c += o[k] * o[k - (size_t) lag];
            if (c > bestC)
            {
                bestC = c;
                bestLag = lag;
            }
        }
        if (bestLag > 0)
            m.tempo = (int) std::lround (6000.0 / bestLag);
    }
    return m;
}

bool isLibraryAudioFile (const juce::File& f)
{
    return isLoopFile (f);
}

bool analyseFile (const juce::File& file, juce::AudioFormatManager& formats, juce::AudioBuffer<float>& scratch,
                  LibFileInfo& info)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->numChannels < 1)
        return false;

    // A reader reporting no rate is analysed as 44100 Hz.
    const double sr = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;
    // A header claiming an absurd rate would ask for gigabytes of analysis buffer.
    if (sr > 768000.0)
        return false;

    const auto length = std::max<juce::int64> (0, reader->lengthInSamples);
    if (length < kMinLoopSamples)
        return false; // no slot could load it, so the library does not offer it
    info.sek = (double) length / sr;
    // Only the first kAnalysisSeconds are analysed, while sek reports the full length.
    const int n = (int) std::min<juce::int64> (length, (juce::int64) (kAnalysisSeconds * sr));
    info.measures = {};
    // Too short for measure: the file is accepted with default measures.
    if (n <= 255)
        return true;

    // Resizes without reallocating when the buffer is already big enough, so the shared scratch
    // serves every file.
    scratch.setSize (2, n, false, false, true);
    scratch.clear();
    if (!reader->read (&scratch, 0, n, 0, true, true))
        return true; // a short read leaves zeros: the file counts as silent
    // Mono: the reader copies the only channel to both, so the average is that channel.
    auto* l = scratch.getWritePointer (0);
    const auto* r = scratch.getReadPointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float v = 0.5f * (l[i] + r[i]);
        l[i] = std::isfinite (v) ? v : 0.0f; // a float file may carry garbage
    }
    info.measures = measure (l, n, sr);
    return true;
}

int keywordCategory (const juce::String& p)
{
    // Order matters: "bassdrum" and "bass drum" sit in the drum list, tested before the bass list,
    // so a kick is not read as bass.
    if (contains (p, { "bassdrum", "bass drum", "kick", "drum", "beat", "break", "groove", "trummor", "top loop",
                       "toploop", "full" }))
        return libTrummor;
    if (contains (
            p, { "perc", "shaker", "conga", "bongo", "tom", "clap", "hihat", "hat", "ride", "cymbal", "rim", "tamb" }))
        return libPerc;
    if (contains (p, { "bass", "sub", "808", "reese", "bas_", "_bas", "bas " }))
        return libBas;
    if (contains (p, { "pad", "atmo", "amb", "drone", "texture", "textur", "noise", "fx", "riser", "sweep", "vox",
                       "vocal", "voice", "field", "foley" }))
        return libTextur;
    if (contains (p, { "synth", "lead", "chord", "stab", "arp", "key", "piano", "pluck", "melod", "seq", "bell", "acid",
                       "organ" }))
        return libTon;
    // -1 means no keyword matched, and classify then falls back to the measures.
    return -1;
}

int classify (const juce::String& lowerPath, const LibMeasures& m, double sek)
{
    const int byName = keywordCategory (lowerPath);
    if (byName >= 0)
        return byName;
    // Tonal 0.7, density 0.3 and low 0.4 give libBas; the same with low 0.2 gives libTon.
    if (m.tonal > 0.6 && (m.density > 0.25 || m.onsetRate <= 1.5))
        return m.low > 0.35 ? libBas : libTon;
    if (m.onsetRate > 1.5)
        return m.low > 0.22 ? libTrummor : libPerc;
    // Neither tonal nor rhythmic: a dense sound or one longer than 3 s is libTextur, anything else
    // libOvrigt.
    return m.density > 0.4 || sek > 3.0 ? libTextur : libOvrigt;
}

juce::String keywordText (const juce::File& file)
{
    auto path = file.getFullPathName();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Drops the home folder prefix, and below any folder named like the logon user, so words in
    // those names cannot match a keyword.
    if (home.getFullPathName().length() > 1 && file.isAChildOf (home))
        path = path.substring (home.getFullPathName().length());

    auto parts = juce::StringArray::fromTokens (path.toLowerCase(), "/", "");
    const auto user = juce::SystemStats::getLogonName().toLowerCase();
    if (user.isNotEmpty())
        for (int i = parts.size() - 2; i >= 0; --i) // folders only; the file name always counts
            if (parts[i] == user)
                parts.remove (i);
    return parts.joinIntoString ("/");
}

int tempoFromName (const juce::String& name)
{
    const auto s = name.toLowerCase();
    const int len = s.length();
    auto isDigit = [&] (int i) { return i >= 0 && i < len && s[i] >= '0' && s[i] <= '9'; };

    for (int i = 0; i < len;)
    {
        // Starts only at the first digit of a run.
        if (!isDigit (i) || isDigit (i - 1))
        {
            ++i;
            continue;
        }
        int end = i;
        while (isDigit (end))
            ++end;
        const int digits = end - i;
        // Only runs of 2 or 3 digits count, so "2020" and "5" are skipped.
        if (digits == 2 || digits == 3)
        {
            const int d = s.substring (i, end).getIntValue();
            // "bpm" right after the number or within the four characters before it marks it:
            // "loop_70bpm" gives 70, an unmarked "take 70" is ignored, and "groove 96" gives 96.
            const bool marked = s.substring (end).trimStart().startsWith ("bpm") ||
                                s.substring (std::max (0, i - 4), i).contains ("bpm");
            if (marked && d >= 60 && d <= 200)
                return d;
            if (d >= 85 && d <= 180)
                return d;
        }
        i = end;
    }
    return 0;
}
} // namespace gk
