#pragma once

#include "tools/delivery/Delivery.h"
#include "tools/offline/Renderer.h"

#include <optional>

namespace render
{
// The summary's first lines: the file, its levels before and after, what the plug-in did.
juce::String formatSummary (const juce::String& inputName, const juce::String& outputName, const RenderStats& stats);

// The summary's loudness lines: input and output, and with a target what was done to reach it.
juce::String formatLoudnessSummary (const LoudnessFigures& input, const LoudnessFigures& output,
                                    const std::optional<DeliveryOutcome>& delivered, const DeliveryTarget& target);
} // namespace render
