/*
 * Checks how text settings, the parameter list and saved state files are carried to and from a
 * processor, without rendering audio. Settings go in through applySetting and are read back with
 * valueOf, which gives the value in real units. Refused settings and state files must name their
 * cause and leave the processor as it was. Tests that need files make a scratch folder and delete
 * it at the end.
 */
#include "processor/host/PluginProcessor.h"
#include "tools/offline/ParameterSettings.h"
#include "tools/offline/StagedFile.h"

#include <gtest/gtest.h>

namespace
{
// The current value in the parameter's own units, such as dB or ms, not the 0 to 1 range a host
// uses. The id must exist, since the lookup gives a null pointer for an unknown one and it is
// dereferenced here.
float valueOf (TESKDynamicsAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// The random number in the name keeps test processes that run at the same time out of each other's
// folder. Deleting it is up to the caller.
juce::File scratchFolder (const char* name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tesk-render-settings-" + juce::String (name) + "-"
                                     + juce::String (juce::Random::getSystemRandom().nextInt64()));
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (RenderSettings, ListsEveryParameterInHostOrderWithItsUnit)
{
    TESKDynamicsAudioProcessor processor;
    const auto list = render::describeParameters (processor);

    // Must stop the test on a mismatch, because the loop uses the same index for the list and the
    // processor's parameters.
    ASSERT_EQ (list.size(), static_cast<size_t> (ParameterIds::numParameters));
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Casting to a reference throws if a parameter is not a ranged one, so the test fails
        // there instead of going on with a null pointer.
        const auto& parameter = dynamic_cast<juce::RangedAudioParameter&> (*processor.getParameters()[(int)i]);
        EXPECT_EQ (list[i].id, parameter.getParameterID());
        EXPECT_EQ (list[i].name, parameter.getName (100));
        EXPECT_FALSE (list[i].unit.isEmpty()) << list[i].id;
        EXPECT_LT (list[i].minimum, list[i].maximum) << list[i].id;
        // Nothing has been set on this processor, so its current values are its defaults.
        EXPECT_EQ (list[i].defaultValue, valueOf (processor, list[i].id.toRawUTF8())) << list[i].id;
    }

    const auto table = render::formatParameterTable (list);
    // One line for each parameter and one more besides.
    EXPECT_EQ (juce::StringArray::fromLines (table.trimEnd()).size(), ParameterIds::numParameters + 1);
    EXPECT_TRUE (table.contains ("voice_deess_focus")) << table;
    EXPECT_TRUE (table.contains ("850 to 12000")) << table;
    EXPECT_TRUE (table.contains ("VOICE|PULSE")) << table;
}

TEST (RenderSettings, SetsValuesInRealUnits)
{
    // The rows cover the accepted spellings: a leading plus, a choice by name in either case or by
    // its index, and switches as on, true or 0. 6504 lies off the step of 10 and is stored as
    // 6500, the nearest one.
    const struct
    {
        const char* id;
        const char* text;
        float stored;
    } cases[] = {
        { "voice_threshold", "-24.5", -24.5f },
        { "pulse_ratio", "+8", 8.0f },
        { "voice_attack", "0.1", 0.1f },
        { "voice_deess_focus", "6504", 6500.0f },
        { "pulse_mix", "0", 0.0f },
        { "voice_transient", "-100", -100.0f },
        { "mode", "pulse", 1.0f },
        { "mode", "VOICE", 0.0f },
        { "mode", "1", 1.0f },
        { "global_bypass", "on", 1.0f },
        { "global_bypass", "0", 0.0f },
        { "voice_deess_listen", "true", 1.0f },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so that no value set by an earlier one can make a later
        // one pass.
        TESKDynamicsAudioProcessor processor;
        juce::String note;
        const auto result = render::applySetting (processor, { c.id, c.text }, note);
        EXPECT_TRUE (result.wasOk()) << c.id << "=" << c.text << ": " << result.getErrorMessage();
        EXPECT_FLOAT_EQ (valueOf (processor, c.id), c.stored) << c.id << "=" << c.text;
    }
}

TEST (RenderSettings, SaysWhenAValueIsRoundedToItsStep)
{
    TESKDynamicsAudioProcessor processor;
    juce::String note;
    ASSERT_TRUE (render::applySetting (processor, { "voice_deess_focus", "6506" }, note).wasOk());
    EXPECT_TRUE (note.contains ("6510")) << note;

    // The same note is passed again while it still holds the text about 6510. A value already on a
    // step must therefore clear it, not merely leave it alone.
    ASSERT_TRUE (render::applySetting (processor, { "voice_deess_focus", "6500" }, note).wasOk());
    EXPECT_TRUE (note.isEmpty()) << note;
}

TEST (RenderSettings, RejectsBadSettingsNamingTheIdAndRangeAndChangesNothing)
{
    // The numbers fail in different ways: 5 and -60.5 lie just beyond either end of the range, 1e9
    // is a proper number far outside it, and 3:1 is no plain number. The nan case matters because
    // it compares false with both limits, so a check for below the minimum or above the maximum
    // would let it through.
    const struct
    {
        const char* id;
        const char* text;
        const char* expected;
    } cases[] = {
        { "voice_thresh", "-3", "unknown parameter 'voice_thresh'" },
        { "pulse_deess", "10", "unknown parameter 'pulse_deess'" },
        { "voice_threshold", "5", "voice_threshold takes -60.0 to 0.0 dB" },
        { "voice_threshold", "-60.5", "out of range" },
        { "voice_release", "abc", "voice_release takes 10 to 2000 ms" },
        { "voice_ratio", "3:1", "not a valid value" },
        { "voice_ratio", "nan", "voice_ratio takes 1.0 to 20.0:1" },
        { "voice_mix", "1e9", "voice_mix takes 0 to 100 %" },
        { "mode", "drums", "mode takes VOICE or PULSE" },
        { "global_bypass", "2", "global_bypass takes off or on" },
    };

    for (const auto& c : cases)
    {
        TESKDynamicsAudioProcessor processor;
        juce::MemoryBlock before;
        // The whole saved state is compared, not just the parameter named, so a refused setting
        // may not disturb any other value kept in it.
        processor.getStateInformation (before);

        juce::String note;
        const auto result = render::applySetting (processor, { c.id, c.text }, note);
        EXPECT_TRUE (result.failed()) << c.id << "=" << c.text;
        EXPECT_TRUE (result.getErrorMessage().contains (c.expected))
            << c.id << "=" << c.text << " gave: " << result.getErrorMessage();

        juce::MemoryBlock after;
        processor.getStateInformation (after);
        EXPECT_EQ (before, after) << c.id << "=" << c.text;
    }
}

TEST (RenderSettings, StateSavedByOneProcessorRestoresAnother)
{
    const auto folder = scratchFolder ("roundtrip");
    const auto file = folder.getChildFile ("voice.state");

    TESKDynamicsAudioProcessor source;
    juce::String note;
    ASSERT_TRUE (render::applySetting (source, { "voice_threshold", "-31.2" }, note).wasOk());
    ASSERT_TRUE (render::applySetting (source, { "pulse_character", "77" }, note).wasOk());
    ASSERT_TRUE (render::applySetting (source, { "mode", "pulse" }, note).wasOk());
    ASSERT_TRUE (render::writeFileSafely (file, render::saveState (source), false).wasOk());

    TESKDynamicsAudioProcessor restored;
    ASSERT_TRUE (render::loadState (restored, file).wasOk());
    for (auto* parameter : source.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();
        EXPECT_EQ (valueOf (restored, id.toRawUTF8()), valueOf (source, id.toRawUTF8())) << id;
    }
    // The loop above would also pass if neither processor had moved from its defaults, so one
    // value is checked against the number that was set.
    EXPECT_FLOAT_EQ (valueOf (restored, "voice_threshold"), -31.2f);

    folder.deleteRecursively();
}

TEST (RenderSettings, RefusesFilesThatAreNoSavedState)
{
    const auto folder = scratchFolder ("badstate");
    juce::MemoryBlock foreign;
    // A well-formed binary state whose root tag belongs to something else. It gets past the check
    // that refuses plain text and has to be caught by its tag.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHERPLUGIN"), foreign);

    const auto write = [&] (const char* name, const juce::MemoryBlock& data)
    {
        const auto target = folder.getChildFile (name);
        target.create();
        // The empty file is made by create alone, since replaceWithData deletes the file when
        // given no bytes and the case would turn into a missing file.
        if (data.getSize() > 0)
            target.replaceWithData (data.getData(), data.getSize());
        return target;
    };

    const struct
    {
        juce::File file;
        const char* expected;
    } cases[] = {
        { folder.getChildFile ("missing.state"), "no such file" },
        { folder, "is a folder" },
        { write ("empty.state", {}), "is empty" },
        { write ("text.state", juce::MemoryBlock ("<PARAMS/>", 9)), "is not a saved plug-in state" },
        { write ("foreign.state", foreign), "another plug-in" },
    };

    for (const auto& c : cases)
    {
        TESKDynamicsAudioProcessor processor;
        const auto result = render::loadState (processor, c.file);
        EXPECT_TRUE (result.failed()) << c.file.getFileName();
        EXPECT_TRUE (result.getErrorMessage().contains (c.expected)) << result.getErrorMessage();
        // -18 dB is the threshold of a new processor, so a refused file must not have changed it.
        EXPECT_FLOAT_EQ (valueOf (processor, "voice_threshold"), -18.0f);
    }

    folder.deleteRecursively();
}
