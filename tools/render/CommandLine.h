#pragma once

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

// One parameter assignment in real units, as typed: "voice_threshold" and "-20".
struct Setting
{
    juce::String id;
    juce::String value;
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
    bool keepLatency = false;
    bool force = false;
    bool quiet = false;
    bool listParameters = false;
    bool listPresets = false;
    bool showHelp = false;
};

struct ParsedCommandLine
{
    std::optional<Options> options;
    juce::String error; // set when options is empty
};

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 65536;
inline constexpr float minSnapshotScale = 1.0f;
inline constexpr float maxSnapshotScale = 2.0f;

// Reads the arguments after the program name. Relative paths are taken from `workingDirectory`.
ParsedCommandLine parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory);

juce::String usageText();
} // namespace render
