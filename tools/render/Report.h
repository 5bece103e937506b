#pragma once

#include "tools/delivery/Audiobook.h"
#include "tools/delivery/Delivery.h"
#include "tools/offline/AudioFiles.h"
#include "tools/render/CommandLine.h"
#include "tools/render/LoudnessPlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace render
{
// Where a file's result goes, in which format.
struct Destination
{
    juce::File file;
    OutputFormat format;
};

// What the run did to one file, as --report writes it.
struct FileRecord
{
    juce::File input;
    std::optional<juce::File> output; // the first of the outputs
    std::vector<Destination> outputs;
    bool succeeded = false;
    juce::String error;

    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthInSamples = 0;
    juce::NamedValueSet parameters; // every parameter's real value after the settings
    LoudnessFigures inputLoudness;
    LoudnessFigures outputLoudness;
    std::optional<DeliveryOutcome> delivered;
    std::vector<audiobook::Check> audiobookChecks; // one per output, with --target audiobook
    float compressorLargestDb = 0.0f;
    double compressorAverageDb = 0.0;
    double secondsTaken = 0.0;
    bool measured = false; // the loudness figures are there (the render got that far)

    juce::String summary; // printed in the order of the inputs
    bool finished = false;
    Timeline timeline; // for the picture, emptied once it is drawn
};

// Every parameter of the processor by its id, in real units.
juce::NamedValueSet currentParameterValues (juce::AudioProcessor& processor);

// One JSON document for the whole run; the keys are listed in the README and kept stable.
juce::String formatReport (const Options& options, const std::vector<FileRecord>& files);
} // namespace render
