// A chain prepared at one setting and started at another before its first block sounds as if it
// had been prepared at the second: a host that sets its controls after activating (lv2file does)
// hears what tesk-render renders.
#include "processor/chain/BlockDriver.h"
#include "processor/host/ParameterBinding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Builds the same two-channel input on each call. The slow sine runs twice as fast in channel 1,
// so the channels differ and a mix-up between them would show; the fast sine is common to both.
juce::AudioBuffer<float> signal()
{
    juce::AudioBuffer<float> buffer (2, 6000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i,
                              0.5f * std::sin (0.013f * static_cast<float> (i * (c + 1)))
                                  + 0.3f * std::sin (0.9f * static_cast<float> (i)));
    return buffer;
}

// Renders the signal through a fresh driver prepared with one group of settings and played with
// another, so no state carries over between calls.
juce::AudioBuffer<float> rendered (const ChainSettings& prepared, const ChainSettings& played, bool startAt)
{
    BlockDriver driver;
    driver.prepare (48000.0, 512, prepared);
    // The start belongs between prepare and the first process call; the settings passed with each
    // block are the same either way.
    if (startAt)
        driver.chain().startAt (played);
    auto buffer = signal();
    // 6000 samples make eleven full blocks and a last one of 368, so a short block is covered too.
    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        // The block refers to the buffer's own memory, so processing it writes the output straight
        // into the buffer that is returned.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start,
                                        std::min (512, buffer.getNumSamples() - start));
        driver.process (block, played);
    }
    return buffer;
}

// Compares bytes, which is stricter than comparing floats: 0.0 and -0.0 count as different. Both
// buffers need two channels and the length of the first.
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c),
                         sizeof (float) * static_cast<size_t> (a.getNumSamples()))
            != 0)
            return false;
    return true;
}
} // namespace

TEST (SignalChain, StartedAtTheFirstBlocksSettingsSoundsAsPreparedWithThem)
{
    // Each value must differ from its default, or the last expectation of the loop could not hold.
    const struct
    {
        const char* id;
        float value;
    } cases[] = { { "mode", 1.0f },
                  { "global_bypass", 1.0f },
                  { "voice_character", 40.0f },
                  { "voice_output", 6.0f },
                  { "voice_input", -6.0f },
                  { "voice_mix", 30.0f },
                  { "voice_deess_listen", 1.0f },
                  { "voice_deess_delta", 1.0f } };
    const auto defaults = ParameterBinding::chainSettings (ParameterBinding::defaultValues());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto values = ParameterBinding::defaultValues();
        const auto index = ParameterBinding::indexOf (c.id);
        // Stops before a negative index could be cast to size_t and used on the values.
        ASSERT_GE (index, 0);
        values[static_cast<size_t> (index)] = ParameterBinding::legalValue (index, c.value);
        const auto played = ParameterBinding::chainSettings (values);

        const auto reference = rendered (played, played, false);
        EXPECT_TRUE (sameBits (rendered (defaults, played, true), reference));
        // Without the start the first blocks glide from the prepared settings.
        EXPECT_FALSE (sameBits (rendered (defaults, played, false), reference));
    }
}
