// The port values as the LV2 binary takes them (ParameterBinding::legalValue) against the
// processor's parameters, which tesk-render sets: for every parameter, every value on its grid,
// values between and outside, and what a host may send.
#include "processor/host/ParameterBinding.h"
#include "processor/host/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
// What a parameter holds once a host or tesk-render gives it this value in its own units.
float parameterHolds (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

TEST (Lv2PortValue, EqualsWhatEveryParameterHoldsToTheBit)
{
    TESKDynamicsAudioProcessor processor;
    juce::Random random (1966);
    int compared = 0;
    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        SCOPED_TRACE (parameter->getParameterID());
        const auto index = ParameterBinding::indexOf (parameter->getParameterID());
        ASSERT_GE (index, 0);

        std::vector<float> values { range.start,
                                    range.end,
                                    parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                    range.start - 1.0f,
                                    range.end + 1.0f,
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity() };
        const auto steps = juce::roundToInt ((range.end - range.start) / range.interval);
        for (int step = 0; step <= steps; ++step)
            values.push_back (static_cast<float> (range.start + static_cast<double> (step) * range.interval));
        for (int i = 0; i < 2000; ++i)
            values.push_back (range.start + (range.end - range.start) * (random.nextFloat() * 1.2f - 0.1f));

        for (const auto value : values)
        {
            const auto expected = parameterHolds (*parameter, value);
            const auto held = ParameterBinding::legalValue (index, value);
            ASSERT_TRUE (sameBits (held, expected))
                << "value " << value << ": the port holds " << held << ", the parameter " << expected;
            ++compared;
        }
    }
    EXPECT_GT (compared, 30 * 2000);
}
