#pragma once

#include "tools/render/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace render
{
struct SnapshotResult
{
    juce::Result result = juce::Result::ok();
    int width = 0;
    int height = 0;
    juce::String note; // said when the page could not be chosen
};

// Opens the plug-in's window offscreen, as a host would, with its meters showing the values the
// processor published last, and writes it to a PNG file at the window's size.
SnapshotResult writeEditorSnapshot (juce::AudioProcessor& processor, EditorPage page, const juce::File& png,
                                    bool replace);
} // namespace render
