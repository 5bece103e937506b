// The factory presets: the compiled-in file is sound, every preset applies exactly, and each one
// does what its name promises on material of its kind.

#include "tools/offline/FactoryPresets.h"
#include "TestSignals.h"
#include "tools/demo/DrumLoop.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace testing_signals;

namespace
{
constexpr double fs = 48000.0;

// All the speech recordings Debian ships with alsa-utils, one after the other: about ten seconds
// of a voice, loud and quiet words and sibilants.
juce::AudioBuffer<float> speechRecordings()
{
    juce::AudioBuffer<float> all (2, 0);
    for (const auto* name : { "Front_Center.wav", "Front_Left.wav", "Front_Right.wav", "Rear_Center.wav",
                              "Rear_Left.wav", "Rear_Right.wav", "Side_Left.wav", "Side_Right.wav" })
    {
        const auto part = speech (name);
        const auto start = all.getNumSamples();
        all.setSize (2, start + part.getNumSamples(), true);
        for (int c = 0; c < 2; ++c)
            all.copyFrom (c, start, part, 0, 0, part.getNumSamples());
    }
    return all;
}

// Plucked notes of uneven strength, four a second: each a decaying tone with its harmonics.
juce::AudioBuffer<float> pluckedNotes (double fundamentalHz)
{
    const int noteLength = 12000, notes = 24;
    const float strengths[] = { 0.7f, 0.15f, 0.4f, 0.08f, 0.55f, 0.25f };
    juce::AudioBuffer<float> buffer (2, noteLength * notes);
    for (int n = 0; n < notes; ++n)
        for (int i = 0; i < noteLength; ++i)
        {
            const auto t = i / fs;
            auto value = 0.0;
            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                value += std::sin (2.0 * juce::MathConstants<double>::pi * fundamentalHz * harmonic * t)
                         * std::exp (-t * (3.0 + 2.0 * harmonic)) / harmonic;
            const auto sample = strengths[n % 6] * static_cast<float> (value * std::min (1.0, i / 48.0));
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, n * noteLength + i, sample);
        }
    return buffer;
}

// How much narrower the spread of the short-term level becomes: 200 ms windows where the input
// is within 30 dB of its loudest, 90th less 10th percentile, on the same windows before and after.
// A levelling preset narrows it.
double levelRangeNarrowedDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    constexpr int window = 9600;
    std::vector<std::pair<double, double>> levels;
    for (int start = window; start + window <= input.getNumSamples(); start += window)
        levels.emplace_back (rmsDb (input, start, window), rmsDb (output, start, window));
    const auto loudest = std::max_element (levels.begin(), levels.end())->first;
    levels.erase (
        std::remove_if (levels.begin(), levels.end(), [&] (const auto& l) { return l.first < loudest - 30.0; }),
        levels.end());
    const auto spread = [&] (auto member)
    {
        std::vector<double> values;
        for (const auto& l : levels)
            values.push_back (l.*member);
        std::sort (values.begin(), values.end());
        const auto at = [&] (double share) { return values[static_cast<size_t> (share * (values.size() - 1))]; };
        return at (0.9) - at (0.1);
    };
    return spread (&std::pair<double, double>::first) - spread (&std::pair<double, double>::second);
}

// How much higher the peaks stand over the body: peak over RMS after the first bar (the
// detector's warm-up). A preset that lets the attack through over a held body raises it.
double crestFactorRaisedDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    const auto crest = [] (const juce::AudioBuffer<float>& b)
    {
        const auto from = b.getNumSamples() / 4, length = b.getNumSamples() - from;
        auto peak = 0.0f;
        for (int c = 0; c < b.getNumChannels(); ++c)
            peak = std::max (peak, b.getMagnitude (c, from, length));
        return 20.0 * std::log10 (peak) - rmsDb (b, from, length);
    };
    return crest (output) - crest (input);
}

// Energy between two frequencies, in dB, from 2048-point Hann-windowed spectra of channel 0.
double bandEnergyDb (const juce::AudioBuffer<float>& buffer, double lowHz, double highHz)
{
    constexpr int order = 11, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> frame (2 * size);
    auto energy = 1.0e-20;
    for (int start = 0; start + size <= buffer.getNumSamples(); start += size / 2)
    {
        for (int i = 0; i < size; ++i)
            frame[static_cast<size_t> (i)] =
                buffer.getSample (0, start + i)
                * static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int bin = static_cast<int> (lowHz * size / fs); bin <= static_cast<int> (highHz * size / fs); ++bin)
            energy += static_cast<double> (frame[static_cast<size_t> (bin)]) * frame[static_cast<size_t> (bin)];
    }
    return 10.0 * std::log10 (energy);
}

// How much a preset cuts the 4-8 kHz band against the voice's body below 2 kHz.
double sibilanceCutDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    const auto tilt = [] (const juce::AudioBuffer<float>& b)
    { return bandEnergyDb (b, 4000.0, 8000.0) - bandEnergyDb (b, 200.0, 2000.0); };
    return tilt (input) - tilt (output);
}

juce::AudioBuffer<float> renderPreset (const render::Preset& preset, const juce::AudioBuffer<float>& input)
{
    TESKDynamicsAudioProcessor processor;
    EXPECT_TRUE (render::applyPreset (processor, preset).wasOk());
    prepareQuietly (processor, fs, 512);
    return testing_signals::render (processor, input, 512);
}

std::vector<render::Preset> parsed (const char* text, juce::Result& result)
{
    std::vector<render::Preset> presets;
    result = render::parsePresets (text, presets);
    return presets;
}
} // namespace

TEST (FactoryPresets, EveryPresetAppliesExactlyAndChangesSomething)
{
    std::vector<render::Preset> presets;
    ASSERT_TRUE (render::parsePresets (render::factoryPresetText, presets).wasOk());
    ASSERT_EQ (presets.size(), render::factoryPresets().size());
    ASSERT_GE (presets.size(), 12u);

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_FALSE (preset.about.isEmpty());
        const auto* found = render::findFactoryPreset (preset.name.toLowerCase().replace (" ", "-"));
        ASSERT_NE (found, nullptr);
        EXPECT_EQ (found->name, preset.name);

        TESKDynamicsAudioProcessor processor;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (0.37f); // a preset starts from the defaults, not from here
        ASSERT_TRUE (render::applyPreset (processor, preset).wasOk());

        std::set<juce::String> named;
        for (const auto& setting : preset.settings)
        {
            named.insert (setting.id);
            // On the parameter's grid: what the preset says is what the processor holds.
            auto* parameter = processor.parameters.getParameter (setting.id);
            ASSERT_NE (parameter, nullptr) << setting.id;
            const auto number = setting.value.getFloatValue();
            if (setting.value.containsOnly ("-+.0123456789"))
            {
                EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), number,
                             1.0e-3f * parameter->getNormalisableRange().interval)
                    << setting.id;
            }
        }
        auto changed = 0;
        for (auto* parameter : processor.getParameters())
        {
            const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            if (named.count (ranged.getParameterID()) == 0)
                EXPECT_EQ (ranged.getValue(), ranged.getDefaultValue()) << ranged.getParameterID();
            else if (ranged.getValue() != ranged.getDefaultValue())
                ++changed;
        }
        EXPECT_EQ (changed, static_cast<int> (named.size())) << "a setting repeats a default or another setting";
    }
}

TEST (FactoryPresets, AMalformedPresetFileIsRefusedWithTheLine)
{
    const struct
    {
        const char* text;
        const char* reason;
    } cases[] = {
        { "voice_ratio = 2\n", "line 1: 'voice_ratio = 2' comes before the first [Name]" },
        { "[A]\nabout: x\nvoice_ratio 2\n", "line 3: 'voice_ratio 2' is not a setting" },
        { "[A]\nabout: x\nvoice_ratio =\n", "line 3" },
        { "[A]\nvoice_ratio = 2\n[B]\nabout: y\n", "line 3: 'A' has no about line" },
        { "[A]\nabout: x\n[a]\nabout: y\n", "line 3: 'a' is named twice" },
        { "[A]\nabout: x\n[]\n", "line 3: a preset needs a name" },
        { "[A]\nvoice_ratio = 2\n", "'A' has no about line" },
    };
    for (const auto& c : cases)
    {
        auto result = juce::Result::ok();
        parsed (c.text, result);
        EXPECT_TRUE (result.failed()) << c.text;
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.text << " gave: " << result.getErrorMessage();
    }

    auto result = juce::Result::ok();
    const auto presets = parsed ("# comment\n\n[Quiet One]\nabout: calm\nvoice_output = -3\nmode = pulse\n", result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].name, "Quiet One");
    EXPECT_EQ (presets[0].about, "calm");
    ASSERT_EQ (presets[0].settings.size(), 2u);
    EXPECT_EQ (presets[0].settings[1].id + "=" + presets[0].settings[1].value, "mode=pulse");

    // A setting the processor does not take fails when the preset is applied, naming the preset.
    TESKDynamicsAudioProcessor processor;
    const render::Preset broken { "Broken", "x", { { "voice_ratio", "99" } } };
    const auto applied = render::applyPreset (processor, broken);
    EXPECT_TRUE (applied.failed());
    EXPECT_TRUE (applied.getErrorMessage().contains ("preset 'Broken'")) << applied.getErrorMessage();
}

// Each preset measured on material of its kind against what its name promises; the figures
// are the least each must achieve (the README's preset table gives the measured values).
TEST (FactoryPresets, EachDoesWhatItsNamePromises)
{
    const auto voice = speechRecordings();
    ASSERT_GT (voice.getNumSamples(), 5 * 48000);
    const auto drums = demo::synthesiseDrumLoop ({});
    const auto guitar = pluckedNotes (196.0);
    const auto bass = pluckedNotes (55.0);

    enum class Measure
    {
        levelRangeNarrowedDb,
        sibilanceCutDb,
        crestFactorRaisedDb
    };
    const struct
    {
        const char* preset;
        const juce::AudioBuffer<float>& material;
        Measure measure;
        double atLeast;
    } promises[] = {
        { "Podcast Voice", voice, Measure::levelRangeNarrowedDb, 2.0 },
        { "Broadcast Voice-Over", voice, Measure::levelRangeNarrowedDb, 4.0 },
        { "Lead Vocal", voice, Measure::levelRangeNarrowedDb, 2.0 },
        { "Gentle Vocal Leveller", voice, Measure::levelRangeNarrowedDb, 0.5 },
        { "Harsh Sibilance Rescue", voice, Measure::sibilanceCutDb, 5.0 },
        { "Acoustic Guitar", guitar, Measure::levelRangeNarrowedDb, 2.5 },
        { "Kick", drums, Measure::crestFactorRaisedDb, 2.0 },
        { "Snare", drums, Measure::crestFactorRaisedDb, 4.0 },
        { "Drum Bus Glue", drums, Measure::levelRangeNarrowedDb, 2.0 },
        { "Parallel Drum Smash", drums, Measure::levelRangeNarrowedDb, 0.5 },
        { "Room Mics", drums, Measure::levelRangeNarrowedDb, 6.0 },
        { "Bass", bass, Measure::levelRangeNarrowedDb, 3.5 },
    };

    std::set<juce::String> promised;
    for (const auto& promise : promises)
    {
        SCOPED_TRACE (promise.preset);
        const auto* preset = render::findFactoryPreset (promise.preset);
        ASSERT_NE (preset, nullptr);
        promised.insert (preset->name);

        const auto output = renderPreset (*preset, promise.material);
        ASSERT_TRUE (allFinite (output));
        auto figure = 0.0;
        switch (promise.measure)
        {
            case Measure::levelRangeNarrowedDb:
                figure = levelRangeNarrowedDb (promise.material, output);
                break;
            case Measure::sibilanceCutDb:
                figure = sibilanceCutDb (promise.material, output);
                break;
            case Measure::crestFactorRaisedDb:
                figure = crestFactorRaisedDb (promise.material, output);
                break;
        }
        EXPECT_GE (figure, promise.atLeast);
    }
    EXPECT_EQ (promised.size(), render::factoryPresets().size()) << "every preset makes a promise";
}
