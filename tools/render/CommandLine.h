#pragma once

#include "tools/offline/AudioFiles.h"
#include "tools/offline/ParameterSettings.h"
#include "tools/offline/Tags.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace render
{
enum class EditorPage
{
    main,
    deess
};

struct Options
{
    std::vector<juce::File> inputs;
    std::optional<juce::File> output;       // INPUT OUTPUT form
    std::optional<juce::File> outputFolder; // -o DIR form, any number of inputs

    int blockSize = 512;
    // --set, --mode and --bypass in the order given, so that a later one wins.
    std::vector<Setting> settings;
    std::optional<juce::File> stateFile;
    std::optional<juce::String> preset; // a factory preset's name, applied where a state would be
    std::optional<juce::File> saveStateFile;
    std::optional<juce::File> snapshotFile;
    EditorPage page = EditorPage::main;
    float snapshotScale = 1.0f; // screen pixels per window unit

    bool floatOutput = false;
    // With -o DIR: the types each input is written as, from one render (default: the input's).
    std::vector<FileType> outputTypes;
    std::optional<int> bitrateKbps; // of the compressed outputs
    bool noDither = false;
    std::optional<double> sampleRate; // of the results, else the input's
    std::vector<Tag> tags;            // written into every result
    bool keepLatency = false;
    bool force = false;
    bool quiet = false;
    bool listParameters = false;
    bool listPresets = false;
    bool showHelp = false;

    // Delivery at a loudness target: both set, or neither.
    std::optional<double> loudnessLufs;
    std::optional<double> truePeakDb;
    // The audiobook target: loudnessLufs is then an RMS level in dBFS, and each result is checked
    // against a distributor's requirements.
    bool audiobook = false;

    std::optional<juce::File> reportFile;
    std::optional<juce::File> plotFile;   // one input
    std::optional<juce::File> plotFolder; // one picture per input
    int jobs = 0;                         // files rendered at once; 0: one per core
};

// The delivery targets that --target names, each an integrated loudness and a true-peak ceiling.
struct NamedTarget
{
    const char* name;
    double loudnessLufs;
    double truePeakDb;
};

inline constexpr NamedTarget namedTargets[] = {
    { "podcast", -16.0, -1.0 },
    { "r128", -23.0, -1.0 },
    { "atsc", -24.0, -2.0 },
    { "streaming", -14.0, -1.0 },
};

inline constexpr double defaultCeilingDb = -1.0;

struct ParsedCommandLine
{
    std::optional<Options> options;
    juce::String error; // set when options is empty
};

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 65536;
inline constexpr float minSnapshotScale = 1.0f;
inline constexpr float maxSnapshotScale = 2.0f;
inline constexpr int maxJobs = 256;

// Reads the arguments after the program name. Relative paths are taken from `workingDirectory`.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory);

juce::String usageText();
} // namespace render
