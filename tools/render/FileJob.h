#pragma once

#include "tools/delivery/CodecCheck.h"
#include "tools/delivery/Delivery.h"
#include "tools/delivery/LoudnessMeter.h"
#include "tools/delivery/TruePeakLimiter.h"
#include "tools/offline/AudioFiles.h"
#include "tools/render/CommandLine.h"
#include "tools/render/LoudnessPlot.h"
#include "tools/render/Report.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TESKDynamicsAudioProcessor;

namespace render
{
// What a file's job takes from the run it belongs to.
struct JobContext
{
    const Options& options;
    const std::atomic<bool>* cancel;
    // Says what went wrong with a file, on one line, and keeps it in the record when given one.
    std::function<void (const juce::File& file, const juce::String& cause, FileRecord* record)> report;
    // Applies the run's state, preset and settings to a fresh processor.
    std::function<bool (TESKDynamicsAudioProcessor& processor)> configure;
    // Held while standard error is silenced, so that no other file's error goes unseen then.
    std::mutex& consoleLock;
};

// One input's work, stage by stage: open it, render it through the plug-in with its meters
// beside, bring it to the target when there is one, and put the result in place. Each stage
// reports its own failure and the job stops there, leaving nothing under the output's name.
class FileJob
{
public:
    FileJob (const JobContext& context, const juce::File& input, std::vector<Destination> destinations,
             FileRecord& record);
    ~FileJob();

    // Runs every stage; `endProgress` is called once the progress display is done with.
    void run (const ProgressCallback& showProgress, const std::function<void()>& endProgress);

    // The processor the file went through, once it succeeded, for a snapshot of its window.
    std::unique_ptr<TESKDynamicsAudioProcessor> takeProcessor();

private:
    bool openInput();
    bool prepare();
    bool openDestination();
    bool render();
    bool deliver();
    bool commit();

    juce::Result openOutput (WriteBlock& write);
    juce::Result readInput (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples);
    juce::Result writeRendered (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    // On the rendered meter's thread, once a block has been measured.
    void renderedMeasured (const juce::AudioBuffer<float>& block, int start, int numSamples);
    void startTrialIfWorthIt();
    void fail (const juce::File& file, const juce::String& cause);
    juce::String describeDestinations() const;
    // Completes every result's file, ready to be measured or put in place.
    bool finishOutputs();
    // Reads a finished result back and measures it as it is published.
    bool measureWritten (size_t index, codec_check::Published& published);
    bool delivering() const { return context.options.loudnessLufs.has_value(); }
    bool plotting() const { return context.options.plotFile || context.options.plotFolder; }

    const JobContext& context;
    const juce::File input;
    const std::vector<Destination> destinations;
    const juce::File target; // the first destination, where the scratch file is kept beside
    FileRecord& record;
    ProgressCallback showProgress;
    std::function<void()> endProgress;

    AudioFormats formats;
    std::unique_ptr<InputAudio> audio;
    std::unique_ptr<TESKDynamicsAudioProcessor> processor;
    int channels = 0;
    double sampleRate = 0.0;

    std::unique_ptr<LoudnessMeter> inputMeter;
    std::unique_ptr<LoudnessMeter> renderedMeter;
    // The picture's series, taken only when a picture is asked for: a short-term reading costs.
    std::optional<TimelineSeries> inputSeries;
    std::optional<TimelineSeries> compressorSeries;
    std::optional<TimelineSeries> outputSeries;
    std::optional<TimelineSeries> limiterSeries;
    // With a target, the limiter's own reading of the loudest peak tells whether it will have
    // anything to do at the first gain, read beside the plug-in with the loudness.
    TruePeakLimiter peakReader;
    // With a target the plug-in's output waits in a scratch file beside the result until it has
    // been measured; once a quarter of it (and at least half a minute) is there, a trial pass
    // starts on it beside the render at the gain the loudness so far asks for, where the limiter
    // will have work to do at that gain.
    std::unique_ptr<ScratchAudio> scratch;
    std::unique_ptr<EarlyTrial> earlyTrial;
    juce::int64 renderedSoFar = 0;
    // The meters run beside the plug-in, each on its own thread; the picture's readings with them.
    std::unique_ptr<MeteringThread> inputMetering;
    std::unique_ptr<MeteringThread> renderedMetering;

    // Without a target the plug-in's output goes straight into the results, one per destination.
    std::vector<std::unique_ptr<StagedFile>> staged;
    std::vector<std::unique_ptr<AudioFileWriter>> writers;
    WriteBlock writeResult;
    juce::File failedFile; // the file a failing read or write is blamed on

    RenderStats stats;
    LoudnessFigures outputLoudness;
    std::optional<DeliveryOutcome> delivered;
};
} // namespace render
