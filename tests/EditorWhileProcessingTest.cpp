/*
 * Runs one processor from two threads for three seconds, then checks what the audio side recorded.
 * The audio thread feeds drum hits through processBlock in blocks of random length, while the
 * test's own thread turns knobs and clicks buttons through the probe. They meet in the processor
 * and in three atomics: a stop flag, a block count and a flag for finite output. The processor is
 * prepared and the editor built before the thread starts, and the thread is joined before the
 * results are read.
 */
#include "EditorProbe.h"
#include "TestSignals.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace testing_signals;

namespace
{} // namespace

// The message thread drives the editor (knob drags through the attachments, bank, LISTEN, DELTA,
// BACK and bypass clicks, meter ticks) while an audio thread runs processBlock without pause, as
// a host does. Run under ThreadSanitizer this shows the two threads share only what is meant to
// be shared; in the normal suite it checks the output stays finite throughout.
TEST (EditorWhileProcessing, MessageThreadWritesWhileTheAudioThreadRuns)
{
    constexpr int maxBlock = 256;
    TESKDynamicsAudioProcessor processor;
    prepareQuietly (processor, 48000.0, maxBlock);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* ours = dynamic_cast<TESKDynamicsAudioProcessorEditor*> (editor.get());
    // A failed assertion returns from the test at once, so it has to come before the thread
    // starts: destroying a std::thread that is still joinable terminates the program.
    ASSERT_NE (ours, nullptr);
    EditorProbe probe (*ours);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio (
        [&]
        {
            const auto input = drumHits (2, 48000, 48000.0, 6000, 0.8f);
            juce::AudioBuffer<float> block (2, maxBlock);
            juce::MidiBuffer midi;
            juce::Random random (8);
            int position = 0;
            while (running.load())
            {
                // nextInt excludes its bound, so sizes run from 1 to 256 and stay within the
                // prepared maximum.
                const auto size = 1 + random.nextInt (maxBlock);
                if (position + size > input.getNumSamples())
                    position = 0;
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, input, c, position, size);
                position += size;

                // Refers to the block's memory without copying, so the processor sees exactly this
                // many samples and works in place.
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, size);
                processor.processBlock (view, midi);
                // Only ever cleared, so one bad block is remembered to the end.
                if (! allFinite (view))
                    finite = false;
                ++blocks;
            }
        });

    // Each thread has its own generator, since juce::Random is not made for sharing.
    juce::Random random (21);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    int round = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        const auto place = static_cast<size_t> (random.nextInt (static_cast<int> (panel::mainKnobs.size())));
        auto& knob = probe.mainKnob (panel::mainKnobs[place]);
        // Synchronous notification runs the listeners on this thread before setValue returns.
        knob.setValue (knob.getMinimum() + random.nextDouble() * (knob.getMaximum() - knob.getMinimum()),
                       juce::sendNotificationSync);

        switch (round++ % 8)
        {
            case 0:
                click (probe.pulseButton());
                break;
            case 1:
                click (probe.voiceButton());
                break;
            case 2:
                click (probe.deessPageButton());
                break;
            case 3:
                click (probe.listenButton());
                break;
            case 4:
                click (probe.deltaButton());
                break;
            case 5:
            {
                auto& deessKnob = probe.deessKnob (static_cast<size_t> (random.nextInt (6)));
                deessKnob.setValue (deessKnob.getMaximum() * random.nextDouble(), juce::sendNotificationSync);
                break;
            }
            case 6:
                click (probe.backButton());
                break;
            default:
                click (probe.bypassSwitch());
                break;
        }
        probe.tick();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    // Must precede the join, which would otherwise wait forever.
    running = false;
    audio.join();

    EXPECT_TRUE (finite.load());
    // The finite flag starts true and would pass with no audio processed, hence these floors; 101
    // rounds cover all eight actions twelve times.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (round, 100);
}
