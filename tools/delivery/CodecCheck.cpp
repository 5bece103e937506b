#include "tools/delivery/CodecCheck.h"

#include "tools/delivery/Audiobook.h"
#include "tools/offline/AudioFiles.h"

#include <algorithm>
#include <cmath>

namespace render::codec_check
{
namespace
{
// A step smaller than this is lost in how the encoder's overshoot varies from one encoding to the
// next.
constexpr double minimumCeilingStepDb = 0.1;
} // namespace

Verdict judge (const Published& decoded, const DeliveryTarget& target, const Aim& used)
{
    Verdict verdict;
    verdict.next = used;
    const auto limit = target.truePeakDb - peakMarginDb;
    const auto overshoot = decoded.figures.truePeakDb - limit;
    const auto level = target.measure == LevelMeasure::rms ? decoded.rmsDb : decoded.figures.integratedLufs;
    const auto levelError = target.loudnessLufs - level;
    const auto peakMet = overshoot <= 0.0;
    // Aimed a little inside the tolerance, as the passes are, since the codec moves it again.
    const auto levelMet = std::abs (levelError) <= loudnessToleranceLu * 0.5;
    verdict.met = peakMet && levelMet && std::isfinite (level);
    if (verdict.met)
        return verdict;
    if (! peakMet)
        // The encoder's overshoot grows a little with a lower ceiling's harder limiting.
        verdict.next.ceilingDb =
            std::max (used.ceilingDb - overshoot - minimumCeilingStepDb, target.truePeakDb - largestCorrectionDb);
    if (std::isfinite (levelError))
        verdict.next.loudnessLufs =
            std::clamp (used.loudnessLufs + levelError, target.loudnessLufs - largestCorrectionDb,
                        target.loudnessLufs + largestCorrectionDb);
    // Nothing left to move: another encoding would give the same.
    if (verdict.next.ceilingDb == used.ceilingDb && verdict.next.loudnessLufs == used.loudnessLufs)
        verdict.next = used;
    return verdict;
}

juce::Result measurePublished (const juce::File& file, Published& published)
{
    AudioFormats formats;
    std::unique_ptr<InputAudio> audio;
    if (const auto opened = InputAudio::open (formats, file, audio); opened.failed())
        return juce::Result::fail ("cannot be read back to be measured: it " + opened.getErrorMessage());
    const auto channels = audio->getNumChannels();
    published.sampleRate = audio->getSampleRate();
    LoudnessMeter meter (channels, published.sampleRate);
    QuietestWindow quietest (published.sampleRate, channels);
    LevelStats levels;
    constexpr int block = 16384;
    juce::AudioBuffer<float> buffer (channels, block);
    const auto length = audio->getLengthInSamples();
    for (juce::int64 start = 0; start < length; start += block)
    {
        const auto count = static_cast<int> (std::min<juce::int64> (block, length - start));
        if (const auto read = audio->read (buffer, start, count); read.failed())
            return juce::Result::fail ("read back to be measured, it " + read.getErrorMessage());
        meter.add (buffer, 0, count);
        quietest.add (buffer, 0, count);
        levels.add (buffer, 0, count);
    }
    published.figures = meter.figures();
    published.rmsDb = levels.rmsDb();
    published.noiseFloorDb = quietest.quietestDb();
    return juce::Result::ok();
}
} // namespace render::codec_check
