#include "TestSignals.h"
#include "tools/demo/DrumLoop.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

// The sound of the plug-in, frozen: a table of settings x signals x block sizes x sample rates is
// rendered and each output compared, bit for bit, with a fingerprint recorded from an earlier build.
// Work that is not meant to change the sound (speed, restructuring) must leave every fingerprint as
// it is. A change that is meant to change the sound re-records them in a commit of its own:
//   TESK_RECORD_GOLDENS=1 build/tests/TeskTests --gtest_filter='GoldenRender.*'
using namespace testing_signals;

namespace
{
constexpr double renderSeconds = 0.8;

struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    // A change made at the first block boundary at or after a point of the render, in seconds.
    std::vector<std::tuple<double, const char*, float>> changes;
};

const std::vector<Setting>& settings()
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
    static const std::vector<std::pair<const char*, SignalMaker>> table {
        { "speech", speechSignal }, { "drums", drumSignal }, { "noise", noiseSignal }, { "sweep", sweepSignal }
    };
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

constexpr std::array<double, 3> sampleRates { 44100.0, 48000.0, 96000.0 };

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

juce::AudioBuffer<float> renderCase (const Setting& setting, SignalMaker makeSignal, const Blocking& blocking,
                                     double sampleRate)
{
    TESKDynamicsAudioProcessor processor;
    for (const auto& [id, value] : setting.values)
        setParameter (processor, id, value);
    const auto maxBlock = *std::max_element (blocking.sizes.begin(), blocking.sizes.end());
    prepareQuietly (processor, sampleRate, maxBlock);

    const auto input = makeSignal (static_cast<int> (renderSeconds * sampleRate), sampleRate);
    size_t nextSize = 0;
    size_t nextChange = 0;
    return render (
        processor, input,
        [&] { return blocking.sizes[nextSize++ % blocking.sizes.size()]; },
        [&] (int start)
        {
            for (; nextChange < setting.changes.size(); ++nextChange)
            {
                const auto& [at, id, value] = setting.changes[nextChange];
                if (start < static_cast<int> (at * sampleRate))
                    break;
                setParameter (processor, id, value);
            }
        });
}

struct Golden
{
    std::string hash;
    std::string excerpt;
};

std::map<std::string, Golden> readGoldens()
{
    std::map<std::string, Golden> goldens;
    std::ifstream file (TESK_GOLDEN_RENDERS_FILE);
    std::string line;
    while (std::getline (file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string name;
        Golden golden;
        fields >> name >> golden.hash;
        std::getline (fields, golden.excerpt);
        goldens[name] = golden;
    }
    return goldens;
}
} // namespace

TEST (GoldenRender, EveryRenderIsBitIdenticalToItsRecordedFingerprint)
{
    const auto recording = juce::SystemStats::getEnvironmentVariable ("TESK_RECORD_GOLDENS", {}) == "1";
    const auto goldens = readGoldens();
    if (! recording)
    {
        ASSERT_FALSE (goldens.empty()) << "no fingerprints in " << TESK_GOLDEN_RENDERS_FILE;
    }

    std::ostringstream recorded;
    recorded << "# case fingerprint (FNV-1a 64 of the output's float bits) | left channel at 1/5, 2/5, 3/5, 4/5\n";
    auto mismatches = 0;

    for (const auto sampleRate : sampleRates)
        for (const auto& blocking : blockings())
            for (const auto& [signalName, makeSignal] : signals())
                for (const auto& setting : settings())
                {
                    const auto name = std::string (setting.name) + "/" + signalName + "/" + blocking.name + "/"
                                      + std::to_string (static_cast<int> (sampleRate));
                    const auto output = renderCase (setting, makeSignal, blocking, sampleRate);

                    char hash[17];
                    std::snprintf (hash, sizeof hash, "%016" PRIx64, fingerprint (output));
                    const auto samples = excerpt (output);
                    recorded << name << " " << hash << samples << "\n";

                    if (recording)
                        continue;
                    const auto golden = goldens.find (name);
                    if (golden == goldens.end())
                    {
                        ADD_FAILURE() << name << ": no recorded fingerprint";
                        ++mismatches;
                    }
                    else if (golden->second.hash != hash)
                    {
                        ADD_FAILURE() << name << ": fingerprint " << hash << " instead of " << golden->second.hash
                                      << "\n  now:     " << samples << "\n  recorded:" << golden->second.excerpt;
                        ++mismatches;
                    }
                }

    if (recording)
    {
        std::ofstream (TESK_GOLDEN_RENDERS_FILE) << recorded.str();
        std::printf ("recorded the fingerprints in %s\n", TESK_GOLDEN_RENDERS_FILE);
    }
    EXPECT_EQ (mismatches, 0);
}
