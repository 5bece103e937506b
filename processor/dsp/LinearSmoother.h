#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// A linear ramp towards a target. Unlike juce::SmoothedValue in JUCE 7.0.5, a new target that
// equals the current one within float tolerance does not restart the ramp, so a parameter
// that is re-read every block with rounding noise never ramps.
class LinearSmoother
{
public:
    void reset (int newRampLength) noexcept
    {
        rampLength = newRampLength;
        current = target;
        remainingSteps = 0;
    }

    // Jumps to a value with no ramp running.
    void setCurrentAndTarget (float value) noexcept
    {
        current = target = value;
        remainingSteps = 0;
    }

    void setTarget (float newTarget) noexcept
    {
        if (approximatelyEqual (newTarget, target))
            return;

        if (rampLength <= 0)
        {
            setCurrentAndTarget (newTarget);
            return;
        }

        target = newTarget;
        remainingSteps = rampLength;
        step = (target - current) / static_cast<float> (remainingSteps);
    }

    float next() noexcept
    {
        if (remainingSteps <= 0)
            return target;

        --remainingSteps;
        current = remainingSteps == 0 ? target : current + step;
        return current;
    }

    void skip (int numSamples) noexcept
    {
        if (numSamples >= remainingSteps)
        {
            current = target;
            remainingSteps = 0;
            return;
        }

        current += step * static_cast<float> (numSamples);
        remainingSteps -= numSamples;
    }

    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    bool isRamping() const noexcept { return remainingSteps > 0; }
    int getRampLength() const noexcept { return rampLength; }

private:
    static bool approximatelyEqual (float a, float b) noexcept
    {
        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<float>::min()
               || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
    }

    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int remainingSteps = 0;
    int rampLength = 0;
};
