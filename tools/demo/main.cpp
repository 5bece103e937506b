/*
 * Checks the arguments and the target first, then synthesises the loop in memory, writes it to a
 * staged file and commits that to the target as the last step. Each failure after the usage check
 * goes through one lambda that prints the cause and gives exit code 1; wrong usage gives 2.
 */
#include "tools/demo/DrumLoop.h"
#include "tools/offline/AudioFiles.h"
#include "tools/offline/StagedFile.h"

#include <iostream>

// Writes the demo's drum loop as a 24-bit stereo WAV file: tesk-drumloop OUTPUT.wav [--force]
int main (int argc, char** argv)
{
    const juce::StringArray arguments (argv + 1, argc - 1);
    const auto force = arguments.contains ("--force");
    if (arguments.size() != (force ? 2 : 1))
    {
        std::cerr << "usage: tesk-drumloop OUTPUT.wav [--force]\n";
        return 2;
    }

    // The comparison serves as the index: 1 when the flag comes first, otherwise 0, so the flag
    // may stand on either side of the name.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[arguments[0] == "--force"]);
    const auto fail = [&] (const juce::String& cause)
    {
        std::cerr << "tesk-drumloop: " << target.getFullPathName() << ": " << cause << "\n";
        return 1;
    };
    if (target.exists() && ! force)
        return fail ("already exists (use --force to replace it)");

    const demo::DrumLoopSettings settings;
    const auto loop = demo::synthesiseDrumLoop (settings);

    juce::String error;
    const auto staged = render::StagedFile::create (target, error);
    if (staged == nullptr)
        return fail (error);

    auto stream = staged->createStream();
    std::unique_ptr<juce::AudioFormatWriter> wav (
        juce::WavAudioFormat().createWriterFor (stream.get(), settings.sampleRate, 2, 24, {}, 0));
    if (wav == nullptr)
        return fail ("cannot be written as WAV");
    // The WAV writer owns the stream once it exists; until then the unique_ptr still frees it on
    // failure.
    stream.release();

    render::SampleWriter writer (std::move (wav), loop.getNumSamples());
    if (! writer.write (loop, 0, loop.getNumSamples()))
        return fail (staged->getWriteStatus().getErrorMessage());
    writer.close();
    if (const auto committed = staged->commit (force); committed.failed())
        return fail (committed.getErrorMessage());

    std::cout << "drum loop: " << target.getFullPathName() << " (" << settings.bars << " bars at " << settings.tempo
              << " BPM)\n";
    return 0;
}
