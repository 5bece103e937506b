#include "CoreRig.h"
#include "tools/demo/DrumLoop.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

// The sound of the plug-in, frozen: a table of settings x signals x block sizes x sample rates is
// rendered through the core as the plug-in's shell drives it (ShellTest holds the shell to the
// same bits) and each output compared, bit for bit, with a fingerprint recorded from an earlier build.
// Work that is not meant to change the sound (speed, restructuring) must leave every fingerprint as
// it is. A change that is meant to change the sound re-records them in a commit of its own:
//   TESK_RECORD_GOLDENS=1 build/tests/TeskCoreTests --gtest_filter='GoldenRender.*'
// A change that may move the sound within a stated bound (a faster evaluation of the same formula)
// is measured against a build of the commit before it, render by render:
//   TESK_SAVE_RENDERS=DIR   (old build) writes every render's samples into DIR;
//   TESK_COMPARE_RENDERS=DIR (new build) checks every render against DIR's instead of the
//   fingerprints: the difference's RMS under -110 dB of the render's own, no sample of it above
//   -100 dBFS; it prints the worst case of every setting.
using namespace testing_signals;

namespace
{
constexpr double renderSeconds = 0.8;

struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    // A change made at the first block boundary at or after a point of the render, in seconds.
    std::vector<std::tuple<double, const char*, float>> changes = {};
    // A knob moved from one value to another, set at every block boundary as a host's automation
    // would, reaching its end value at this share of the render and staying there.
    std::vector<std::tuple<const char*, float, float>> sweeps = {};
    double sweepsEndAt = 1.0;
};

const std::vector<Setting>& steadySettings()
{
    static const std::vector<Setting> table {
        { "defaults", {}, {} },
        { "voice_character_100", { { "voice_character", 100.0f } }, {} },
        { "pulse_character_100", { { "mode", 1.0f }, { "pulse_character", 100.0f } }, {} },
        { "resonance_100", { { "voice_resonance", 100.0f } }, {} },
        { "deess_100", { { "voice_deess", 100.0f } }, {} },
        { "deess_100_listen", { { "voice_deess", 100.0f }, { "voice_deess_listen", 1.0f } }, {} },
        { "deess_100_delta", { { "voice_deess", 100.0f }, { "voice_deess_delta", 1.0f } }, {} },
        { "full_voice_chain",
          { { "voice_character", 100.0f }, { "voice_resonance", 100.0f }, { "voice_deess", 100.0f } },
          {} },
        { "mode_switch",
          { { "voice_character", 40.0f }, { "pulse_character", 70.0f } },
          { { 0.25, "mode", 1.0f }, { 0.55, "mode", 0.0f } } },
        { "bypass_on_and_off", {}, { { 0.25, "global_bypass", 1.0f }, { 0.5, "global_bypass", 0.0f } } },
    };
    return table;
}

// Knobs that move while the render runs, and settings the steady table leaves at their defaults.
const std::vector<Setting>& movingSettings()
{
    static const std::vector<Setting> table {
        { "voice_dynamics_swept",
          { { "voice_character", 30.0f } },
          {},
          { { "voice_threshold", 0.0f, -60.0f },
            { "voice_ratio", 1.0f, 20.0f },
            { "voice_attack", 100.0f, 0.1f },
            { "voice_release", 10.0f, 2000.0f },
            { "voice_transient", -100.0f, 100.0f } } },
        { "voice_levels_swept",
          {},
          {},
          { { "voice_input", -24.0f, 24.0f },
            { "voice_character", 0.0f, 100.0f },
            { "voice_mix", 100.0f, 0.0f },
            { "voice_output", 24.0f, -24.0f } } },
        { "voice_deesser_swept",
          { { "voice_threshold", -30.0f } },
          {},
          { { "voice_resonance", 0.0f, 100.0f },
            { "voice_deess", 100.0f, 0.0f },
            { "voice_deess_sensitivity", 0.0f, 100.0f },
            { "voice_deess_focus", 850.0f, 12000.0f },
            { "voice_deess_sharpness", 100.0f, 0.0f },
            { "voice_deess_attack", 0.2f, 20.0f },
            { "voice_deess_release", 250.0f, 15.0f },
            { "voice_deess_max", 0.0f, 18.0f } } },
        { "pulse_dynamics_swept",
          { { "mode", 1.0f }, { "pulse_character", 30.0f } },
          {},
          { { "pulse_threshold", -60.0f, 0.0f },
            { "pulse_ratio", 20.0f, 1.0f },
            { "pulse_attack", 0.1f, 100.0f },
            { "pulse_release", 2000.0f, 10.0f },
            { "pulse_transient", 100.0f, -100.0f } } },
        { "pulse_levels_swept",
          { { "mode", 1.0f } },
          {},
          { { "pulse_input", 24.0f, -24.0f },
            { "pulse_character", 100.0f, 0.0f },
            { "pulse_mix", 0.0f, 100.0f },
            { "pulse_output", -24.0f, 24.0f } } },
        { "listen_and_delta_switched",
          { { "voice_deess", 60.0f } },
          { { 0.15, "voice_deess_listen", 1.0f },
            { 0.35, "voice_deess_delta", 1.0f },
            { 0.5, "voice_deess_listen", 0.0f },
            { 0.65, "voice_deess_delta", 0.0f } } },
        { "listen_and_delta_while_pulse",
          { { "mode", 1.0f }, { "voice_deess", 60.0f } },
          { { 0.2, "voice_deess_delta", 1.0f },
            { 0.45, "voice_deess_delta", 0.0f },
            { 0.5, "voice_deess_listen", 1.0f } } },
        { "voice_mix_40", { { "voice_mix", 40.0f }, { "voice_character", 50.0f } } },
        { "pulse_mix_60", { { "mode", 1.0f }, { "pulse_mix", 60.0f }, { "pulse_character", 50.0f } } },
        { "input_12_output_minus_6", { { "voice_input", 12.0f }, { "voice_output", -6.0f } } },
        { "voice_transient_100", { { "voice_transient", 100.0f } } },
        { "pulse_transient_50", { { "mode", 1.0f }, { "pulse_transient", 50.0f } } },
        // Stages coming back to rest inside the render: the resonance suppressor at the end of a
        // sweep, the de-esser when its amount steps to 0, under transient relief and character,
        // whose drive follows the compressor's reading block by block.
        { "voice_stages_come_to_rest",
          { { "voice_transient", 100.0f },
            { "voice_character", 55.0f },
            { "voice_output", -6.0f },
            { "voice_deess", 70.0f } },
          { { 0.35, "voice_deess", 0.0f } },
          { { "voice_resonance", 100.0f, 0.0f }, { "voice_threshold", -30.0f, -18.0f } },
          0.6 },
    };
    return table;
}

using SignalMaker = juce::AudioBuffer<float> (*) (int samples, double sampleRate);

// Recorded speech, the right channel a quieter copy so that the channels differ.
juce::AudioBuffer<float> speechSignal (int samples, double)
{
    const auto recording = speech();
    juce::AudioBuffer<float> buffer (2, samples);
    if (recording.getNumSamples() == 0)
    {
        ADD_FAILURE() << "the speech recording of alsa-utils is missing";
        buffer.clear();
        return buffer;
    }
    const auto start = std::min (12000, recording.getNumSamples() / 4);
    for (int i = 0; i < samples; ++i)
    {
        const auto value = recording.getSample (0, start + i % (recording.getNumSamples() - start));
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, 0.7f * value);
    }
    return buffer;
}

// The recording resampled to the render's rate, so that it is speech at every rate rather than
// speech played faster or slower; the right channel a quieter copy.
juce::AudioBuffer<float> resampledSpeechSignal (int samples, double sampleRate)
{
    const auto recording = speech();
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    const auto start = 12000;
    const auto recordedRate = 48000.0;
    const auto ratio = recordedRate / sampleRate;
    // The interpolator reads a few samples past the last one it is asked for.
    const auto available = static_cast<int> ((recording.getNumSamples() - start - 256) / ratio);
    if (available < samples)
    {
        ADD_FAILURE() << "the speech recording of alsa-utils is missing or too short";
        return buffer;
    }
    juce::WindowedSincInterpolator interpolator;
    interpolator.process (ratio, recording.getReadPointer (0, start), buffer.getWritePointer (0), samples);
    buffer.copyFrom (1, 0, buffer, 0, 0, samples);
    buffer.applyGain (1, 0, samples, 0.7f);
    return buffer;
}

juce::AudioBuffer<float> drumSignal (int samples, double sampleRate)
{
    demo::DrumLoopSettings loop;
    loop.sampleRate = sampleRate;
    loop.bars = 1;
    const auto drums = demo::synthesiseDrumLoop (loop);
    juce::AudioBuffer<float> buffer (2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, drums.getSample (c, i % drums.getNumSamples()));
    return buffer;
}

juce::AudioBuffer<float> noiseSignal (int samples, double)
{
    return noise (2, samples, 0.3f, 11);
}

// An exponential sweep from 40 Hz to 45 % of the sample rate, the channels a quarter turn apart.
juce::AudioBuffer<float> sweepSignal (int samples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (2, samples);
    const auto f0 = 40.0;
    const auto f1 = 0.45 * sampleRate;
    const auto duration = samples / sampleRate;
    const auto k = std::log (f1 / f0);
    for (int i = 0; i < samples; ++i)
    {
        const auto t = i / sampleRate;
        const auto phase = juce::MathConstants<double>::twoPi * f0 * duration / k * (std::exp (t / duration * k) - 1.0);
        buffer.setSample (0, i, static_cast<float> (0.5 * std::sin (phase)));
        buffer.setSample (1, i, static_cast<float> (0.5 * std::cos (phase)));
    }
    return buffer;
}

const std::vector<std::pair<const char*, SignalMaker>>& signals()
{
    static const std::vector<std::pair<const char*, SignalMaker>> table { { "speech", speechSignal },
                                                                          { "speech_resampled", resampledSpeechSignal },
                                                                          { "drums", drumSignal },
                                                                          { "noise", noiseSignal },
                                                                          { "sweep", sweepSignal } };
    return table;
}

struct Blocking
{
    const char* name;
    std::vector<int> sizes; // used in turn
};

const std::vector<Blocking>& blockings()
{
    static const std::vector<Blocking> table {
        { "block1", { 1 } },
        { "block64", { 64 } },
        { "block512", { 512 } },
        { "uneven", { 37, 512, 1, 300, 129, 7, 256, 500 } },
    };
    return table;
}

std::uint64_t fingerprint (const juce::AudioBuffer<float>& audio)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            std::uint32_t bits = 0;
            const auto value = audio.getSample (c, i);
            std::memcpy (&bits, &value, sizeof bits);
            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

// A few samples of the left channel, to show how far a changed render is off.
std::string excerpt (const juce::AudioBuffer<float>& audio)
{
    std::ostringstream text;
    for (int part = 1; part <= 4; ++part)
    {
        char value[32];
        std::snprintf (value, sizeof value, " %.9g",
                       static_cast<double> (audio.getSample (0, audio.getNumSamples() * part / 5)));
        text << value;
    }
    return text.str();
}

// Where a render's samples are kept between the two builds of a comparison.
juce::File renderFile (const juce::String& folder, const std::string& caseName)
{
    return juce::File (folder).getChildFile (juce::String (caseName).replaceCharacter ('/', '~') + ".f32");
}

void saveRender (const juce::String& folder, const std::string& caseName, const juce::AudioBuffer<float>& audio)
{
    juce::File (folder).createDirectory();
    juce::FileOutputStream stream (renderFile (folder, caseName));
    stream.setPosition (0);
    stream.truncate();
    for (int c = 0; c < audio.getNumChannels(); ++c)
        stream.write (audio.getReadPointer (c), sizeof (float) * static_cast<size_t> (audio.getNumSamples()));
}

struct Deviation
{
    double relativeDb = -std::numeric_limits<double>::infinity(); // RMS of the difference over the render's
    double peakDbfs = -std::numeric_limits<double>::infinity();   // the difference's largest sample
};

double decibels (double ratio)
{
    return ratio > 0.0 ? 20.0 * std::log10 (ratio) : -std::numeric_limits<double>::infinity();
}

// How far a render is from the one saved by the earlier build; nullopt when there is none to compare.
std::optional<Deviation> deviationFromSaved (const juce::String& folder, const std::string& caseName,
                                             const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock saved;
    const auto expectedBytes = sizeof (float) * static_cast<size_t> (audio.getNumChannels() * audio.getNumSamples());
    if (! renderFile (folder, caseName).loadFileAsData (saved) || saved.getSize() != expectedBytes)
        return std::nullopt;

    const auto* before = static_cast<const float*> (saved.getData());
    double signalSquares = 0.0, differenceSquares = 0.0, largest = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto was = static_cast<double> (*before++);
            const auto difference = static_cast<double> (audio.getSample (c, i)) - was;
            signalSquares += was * was;
            differenceSquares += difference * difference;
            largest = std::max (largest, std::abs (difference));
        }

    Deviation deviation;
    deviation.peakDbfs = decibels (largest);
    if (differenceSquares > 0.0)
        deviation.relativeDb = signalSquares > 0.0 ? decibels (std::sqrt (differenceSquares / signalSquares))
                                                   : std::numeric_limits<double>::infinity();
    return deviation;
}

struct Meters
{
    float gainReductionDb, inputLevelDb, outputLevelDb;
};

struct Rendered
{
    juce::AudioBuffer<float> output;
    Meters meters;
};

struct Case
{
    std::string name;
    const Setting* setting;
    SignalMaker makeSignal;
    const Blocking* blocking;
    double sampleRate;
    int channels;
};

const Blocking& blocking (const char* name)
{
    for (const auto& candidate : blockings())
        if (std::strcmp (candidate.name, name) == 0)
            return candidate;
    ADD_FAILURE() << "no blocking " << name;
    return blockings().front();
}

// Every combination of the given settings, signals, blockings and sample rates.
std::vector<Case> combine (const std::vector<const std::vector<Setting>*>& settingTables,
                           const std::vector<const char*>& blockingNames, const std::vector<double>& sampleRates,
                           int channels)
{
    std::vector<Case> cases;
    for (const auto sampleRate : sampleRates)
        for (const auto* blockingName : blockingNames)
            for (const auto& [signalName, makeSignal] : signals())
                for (const auto* table : settingTables)
                    for (const auto& setting : *table)
                    {
                        auto name = std::string (setting.name) + "/" + signalName + "/" + blockingName + "/"
                                    + std::to_string (static_cast<int> (sampleRate));
                        if (channels == 1)
                            name += "/mono";
                        cases.push_back (
                            { name, &setting, makeSignal, &blocking (blockingName), sampleRate, channels });
                    }
    return cases;
}

const std::vector<const char*> allBlockings { "block1", "block64", "block512", "uneven" };
const std::vector<double> usualRates { 44100.0, 48000.0, 96000.0 };

Rendered renderCase (const Case& c)
{
    const auto& setting = *c.setting;
    const auto& sizes = c.blocking->sizes;
    const auto sampleRate = c.sampleRate;

    CoreRig rig;
    for (const auto& [id, value] : setting.values)
        setParameter (rig, id, value);
    for (const auto& [id, from, to] : setting.sweeps)
        setParameter (rig, id, from);
    prepareQuietly (rig, sampleRate, *std::max_element (sizes.begin(), sizes.end()), c.channels);

    const auto length = static_cast<int> (renderSeconds * sampleRate);
    auto input = c.makeSignal (length, sampleRate);
    input.setSize (c.channels, length, true);

    size_t nextSize = 0;
    size_t nextChange = 0;
    auto output = render (
        rig, input, [&] { return sizes[nextSize++ % sizes.size()]; },
        [&] (int start)
        {
            for (; nextChange < setting.changes.size(); ++nextChange)
            {
                const auto& [at, id, value] = setting.changes[nextChange];
                if (start < static_cast<int> (at * sampleRate))
                    break;
                setParameter (rig, id, value);
            }
            const auto travelled =
                std::min (1.0f, static_cast<float> (start) / static_cast<float> (setting.sweepsEndAt * length));
            for (const auto& [id, from, to] : setting.sweeps)
                setParameter (rig, id, from + (to - from) * travelled);
        });

    const auto& meters = rig.meters();
    return { std::move (output), { meters.gainReductionDb, meters.inputLevelDb, meters.outputLevelDb } };
}

// The recorded line of a case after its name: the fingerprint, then the three meter readings the
// render ended on (as exact as float text gets), then a few samples to show how far a changed
// render is off.
struct Golden
{
    std::string fingerprint;
    std::string excerpt;
};

Golden describe (const Rendered& rendered)
{
    char text[128];
    std::snprintf (text, sizeof text, "%016" PRIx64 " meters=%.9g,%.9g,%.9g", fingerprint (rendered.output),
                   static_cast<double> (rendered.meters.gainReductionDb),
                   static_cast<double> (rendered.meters.inputLevelDb),
                   static_cast<double> (rendered.meters.outputLevelDb));
    return { text, excerpt (rendered.output) };
}

constexpr const char* goldenHeader =
    "# case fingerprint (FNV-1a 64 of the output's float bits) meters=gain reduction,input,output"
    " | left channel at 1/5, 2/5, 3/5, 4/5";

// The recorded lines in file order, so that recording a group rewrites its lines in place.
std::vector<std::pair<std::string, Golden>> readGoldens()
{
    std::vector<std::pair<std::string, Golden>> goldens;
    std::ifstream file (TESK_GOLDEN_RENDERS_FILE);
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string name, hash, meters;
        fields >> name >> hash >> meters;
        Golden golden { hash + " " + meters, {} };
        std::getline (fields, golden.excerpt);
        goldens.emplace_back (name, golden);
    }
    return goldens;
}

void writeGoldens (const std::vector<std::pair<std::string, Golden>>& goldens)
{
    std::ofstream file (TESK_GOLDEN_RENDERS_FILE);
    file << goldenHeader << "\n";
    for (const auto& [name, golden] : goldens)
        file << name << " " << golden.fingerprint << golden.excerpt << "\n";
}

// Renders every case and compares it with its recorded line; with TESK_RECORD_GOLDENS=1 it
// records the lines instead.
// The bound a faster evaluation must keep against the earlier build's renders.
constexpr double deviationBoundRelativeDb = -110.0;
constexpr double deviationBoundPeakDbfs = -100.0;

// Every render against the earlier build's, with the worst case of each setting printed.
void checkAgainstSavedRenders (const std::vector<Case>& cases, const juce::String& folder)
{
    std::map<std::string, std::pair<Deviation, Deviation>> worstPerSetting; // by relative, by peak
    std::vector<std::pair<std::string, Deviation>> differing;
    auto changed = 0;
    for (const auto& c : cases)
    {
        const auto rendered = renderCase (c);
        const auto deviation = deviationFromSaved (folder, c.name, rendered.output);
        if (! deviation)
        {
            ADD_FAILURE() << c.name << ": no saved render in " << folder;
            continue;
        }
        EXPECT_LT (deviation->relativeDb, deviationBoundRelativeDb) << c.name;
        EXPECT_LE (deviation->peakDbfs, deviationBoundPeakDbfs) << c.name;
        if (std::isfinite (deviation->peakDbfs))
        {
            ++changed;
            differing.emplace_back (c.name, *deviation);
        }

        auto& [byRelative, byPeak] = worstPerSetting[c.setting->name];
        byRelative.relativeDb = std::max (byRelative.relativeDb, deviation->relativeDb);
        byPeak.peakDbfs = std::max (byPeak.peakDbfs, deviation->peakDbfs);
    }

    std::printf ("%d of %zu renders differ from %s\n%-28s %16s %16s\n", changed, cases.size(), folder.toRawUTF8(),
                 "setting", "worst rel. dB", "worst peak dBFS");
    for (const auto& [name, worst] : worstPerSetting)
        std::printf ("%-28s %16.1f %16.1f\n", name.c_str(), worst.first.relativeDb, worst.second.peakDbfs);

    // The renders furthest off, for a script that gathers them over several tests.
    const auto shown = std::min<size_t> (5, differing.size());
    std::partial_sort (differing.begin(), differing.begin() + static_cast<std::ptrdiff_t> (shown), differing.end(),
                       [] (const auto& a, const auto& b) { return a.second.relativeDb > b.second.relativeDb; });
    for (size_t i = 0; i < shown; ++i)
        std::printf ("worst %s %.1f %.1f\n", differing[i].first.c_str(), differing[i].second.relativeDb,
                     differing[i].second.peakDbfs);
}

void checkAgainstGoldens (const std::vector<Case>& cases)
{
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TESK_COMPARE_RENDERS", {}); folder.isNotEmpty())
    {
        checkAgainstSavedRenders (cases, folder);
        return;
    }

    const auto savingTo = juce::SystemStats::getEnvironmentVariable ("TESK_SAVE_RENDERS", {});
    const auto recording = juce::SystemStats::getEnvironmentVariable ("TESK_RECORD_GOLDENS", {}) == "1";
    auto goldens = readGoldens();
    if (! recording)
    {
        ASSERT_FALSE (goldens.empty()) << "no fingerprints in " << TESK_GOLDEN_RENDERS_FILE;
    }

    auto mismatches = 0;
    for (const auto& c : cases)
    {
        const auto rendered = renderCase (c);
        if (savingTo.isNotEmpty())
            saveRender (savingTo, c.name, rendered.output);
        const auto now = describe (rendered);
        auto recorded =
            std::find_if (goldens.begin(), goldens.end(), [&] (const auto& g) { return g.first == c.name; });

        if (recording)
        {
            if (recorded == goldens.end())
                goldens.emplace_back (c.name, now);
            else
                recorded->second = now;
        }
        else if (recorded == goldens.end())
        {
            ADD_FAILURE() << c.name << ": no recorded fingerprint";
            ++mismatches;
        }
        else if (recorded->second.fingerprint != now.fingerprint)
        {
            ADD_FAILURE() << c.name << ": " << now.fingerprint << " instead of " << recorded->second.fingerprint
                          << "\n  now:     " << now.excerpt << "\n  recorded:" << recorded->second.excerpt;
            ++mismatches;
        }
    }

    if (recording)
    {
        writeGoldens (goldens);
        std::printf ("recorded %zu fingerprints in %s\n", cases.size(), TESK_GOLDEN_RENDERS_FILE);
    }
    EXPECT_EQ (mismatches, 0);
}
} // namespace

TEST (GoldenRender, SteadySettingsAreBitIdenticalToTheirFingerprints)
{
    checkAgainstGoldens (combine ({ &steadySettings() }, allBlockings, usualRates, 2));
}

TEST (GoldenRender, MovingKnobsAndSwitchesAreBitIdenticalToTheirFingerprints)
{
    checkAgainstGoldens (combine ({ &movingSettings() }, allBlockings, usualRates, 2));
}

TEST (GoldenRender, ExtremeRatesAreBitIdenticalToTheirFingerprints)
{
    checkAgainstGoldens (
        combine ({ &steadySettings(), &movingSettings() }, { "block64", "uneven" }, { 22050.0, 192000.0 }, 2));
}

TEST (GoldenRender, MonoTracksAreBitIdenticalToTheirFingerprints)
{
    checkAgainstGoldens (combine ({ &steadySettings(), &movingSettings() }, { "block64", "uneven" }, usualRates, 1));
}
