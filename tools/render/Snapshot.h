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
};

// Opens the plug-in's window offscreen, as a host would, with its meters showing the values the
// processor published last, turns to the requested page as a user would, and writes the window
// to a PNG file at its size times `scale`, as a screen of that scale shows it.
SnapshotResult writeEditorSnapshot (juce::AudioProcessor& processor, EditorPage page, float scale,
                                    const juce::File& png, bool replace);
} // namespace render
