/*
 * Turns the records of a run into one JSON text, built as a tree of juce::DynamicObject.
 * formatReport writes the head and the target, then has one describe overload build each file's
 * entry, which nests the entries for its outputs, settings, loudness and codec. Measured levels go
 * through number, so they are rounded and a missing one becomes null. A part that does not apply
 * keeps its key, with null or zero as its value, so the entries of all files have the same keys.
 * Nothing is shared between calls.
 */
#include "tools/render/Report.h"

#include <cmath>

namespace render
{
namespace
{
// JSON has no infinity: a level that does not exist (silence) is written as null.
juce::var number (double value)
{
    // Rounds to three decimals: -16.03849 becomes -16038.49, then -16038, then -16.038. The test
    // catches NaN as well as infinity, and an empty var is what JSON prints as null.
    return std::isfinite (value) ? juce::var (std::round (value * 1000.0) / 1000.0) : juce::var();
}

juce::var describe (const LoudnessFigures& figures)
{
    // The object is reference counted. The var made from the pointer at the return holds it and
    // frees it with its last copy, so none of these functions deletes what they create.
    auto* object = new juce::DynamicObject();
    object->setProperty ("integrated_lufs", number (figures.integratedLufs));
    object->setProperty ("range_lu", number (figures.rangeLu));
    object->setProperty ("true_peak_dbtp", number (figures.truePeakDb));
    object->setProperty ("sample_peak_dbfs", number (figures.samplePeakDb));
    return object;
}

// Limiter and compressor share this shape, so a reader of the report can treat both alike.
juce::var reduction (double largestDb, double averageDb)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("largest_db", number (largestDb));
    object->setProperty ("average_db", number (averageDb));
    return object;
}

// Puts what was asked for beside what came of it: preset, state and set come from the options and
// are the same for every file, while parameters come from the file's own record.
juce::var settingsOf (const Options& options, const FileRecord& file)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("preset", options.preset ? juce::var (*options.preset) : juce::var());
    object->setProperty ("state", options.stateFile ? juce::var (options.stateFile->getFullPathName()) : juce::var());
    // A list of pairs, not an object keyed by id: it keeps the order of the settings, and an id
    // given twice appears twice.
    juce::Array<juce::var> given;
    for (const auto& setting : options.settings)
    {
        auto* pair = new juce::DynamicObject();
        pair->setProperty ("id", setting.id);
        pair->setProperty ("value", setting.value);
        given.add (pair);
    }
    object->setProperty ("set", given);
    // Stays an empty object, not null, when the record holds no parameters.
    auto* values = new juce::DynamicObject();
    for (const auto& parameter : file.parameters)
        values->setProperty (parameter.name, parameter.value);
    object->setProperty ("parameters", values);
    return object;
}

juce::var describe (const Destination& destination)
{
    auto* object = new juce::DynamicObject();
    const auto& format = destination.format;
    object->setProperty ("path", destination.file.getFullPathName());
    object->setProperty ("format", describeType (format.type).name);
    // Exactly one of the next two is a number: a compressed format has a bit rate and null bits,
    // any other has bits and a null bit rate.
    object->setProperty ("bits", format.isCompressed() ? juce::var() : juce::var (format.bitsPerSample));
    object->setProperty ("bitrate_kbps", format.isCompressed() ? juce::var (format.bitrateKbps) : juce::var());
    object->setProperty ("sample_rate", format.sampleRate);
    object->setProperty ("dithered", format.dithered);
    return object;
}

// on_target copies the verdict already reached; it is not worked out again from the rounded
// figures written here.
juce::var describe (const CodecOutcome& codec)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("passes", codec.passes);
    object->setProperty ("limiter_ceiling_dbtp", number (codec.ceilingDb));
    object->setProperty ("decoded_loudness", describe (codec.decoded));
    object->setProperty ("decoded_sample_rate", codec.sampleRate);
    object->setProperty ("on_target", codec.met);
    return object;
}

// The met flags are copied too, so they decide where a rounded figure seems to lie right on a
// limit.
juce::var describeCheck (const audiobook::Check& check)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("rms_dbfs", number (check.figures.rmsDb));
    object->setProperty ("true_peak_dbtp", number (check.figures.truePeakDb));
    object->setProperty ("noise_floor_dbfs", number (check.figures.noiseFloorDb));
    object->setProperty ("rms_met", check.rmsMet);
    object->setProperty ("peak_met", check.peakMet);
    object->setProperty ("noise_floor_met", check.noiseFloorMet);
    object->setProperty ("format_met", check.formatMet);
    object->setProperty ("compliant", check.compliant());
    return object;
}

juce::var describe (const Options& options, const FileRecord& file)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("input", file.input.getFullPathName());
    object->setProperty ("output", file.output ? juce::var (file.output->getFullPathName()) : juce::var());
    juce::Array<juce::var> outputs;
    // Checks are matched to outputs by position. With two outputs and one check the second gets
    // null, and without any checks all of them do.
    for (size_t i = 0; i < file.outputs.size(); ++i)
    {
        auto entry = describe (file.outputs[i]);
        // The var only refers to its object, so the property is added to the entry itself and not
        // to a copy.
        entry.getDynamicObject()->setProperty (
            "audiobook", i < file.audiobookChecks.size() ? describeCheck (file.audiobookChecks[i]) : juce::var());
        outputs.add (entry);
    }
    object->setProperty ("outputs", outputs);
    object->setProperty ("status", file.succeeded ? "ok" : "failed");
    object->setProperty ("error", file.succeeded ? juce::var() : juce::var (file.error));
    object->setProperty ("settings", settingsOf (options, file));
    object->setProperty ("sample_rate", file.sampleRate);
    object->setProperty ("channels", file.channels);
    // 441000 samples at 44100 Hz give 10.0. A record that never got a sample rate reports 0.0
    // instead of dividing by zero.
    object->setProperty (
        "duration_seconds",
        number (file.sampleRate > 0.0 ? static_cast<double> (file.lengthInSamples) / file.sampleRate : 0.0));
    // Input figures need only the measurement, output figures need success: a file that was
    // measured but failed later still reports its input loudness.
    object->setProperty ("input_loudness", file.measured ? describe (file.inputLoudness) : juce::var());
    object->setProperty ("output_loudness", file.succeeded ? describe (file.outputLoudness) : juce::var());
    // Without a delivery step the gain, the passes and the limiter figures are zero, as nothing
    // was changed, while codec is null.
    object->setProperty ("gain_db", file.delivered ? number (file.delivered->gainDb) : juce::var (0.0));
    object->setProperty ("passes", file.delivered ? file.delivered->passes : 0);
    object->setProperty ("codec",
                         file.delivered && file.delivered->codec ? describe (*file.delivered->codec) : juce::var());
    object->setProperty ("limiter", file.delivered ? reduction (static_cast<double> (file.delivered->limiterLargestDb),
                                                                file.delivered->limiterAverageDb)
                                                   : reduction (0.0, 0.0));
    object->setProperty ("compressor",
                         reduction (static_cast<double> (file.compressorLargestDb), file.compressorAverageDb));
    object->setProperty ("seconds_taken", number (file.secondsTaken));
    return object;
}
} // namespace

juce::NamedValueSet currentParameterValues (juce::AudioProcessor& processor)
{
    juce::NamedValueSet values;
    // getValue is normalised to 0..1 and convertFrom0to1 maps it to the parameter's own range: 0.5
    // on a linear range of 0 to 10 gives 5. Parameters of other types are passed over.
    for (auto* parameter : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            values.set (ranged->getParameterID(), static_cast<double> (ranged->convertFrom0to1 (ranged->getValue())));
    return values;
}

juce::String formatReport (const Options& options, const std::vector<FileRecord>& files)
{
    auto* document = new juce::DynamicObject();
    document->setProperty ("program", "tesk-render");
    document->setProperty ("version", TESK_VERSION_STRING);
    // The loudness decides whether there is a target at all: without it the key is null, even if a
    // true peak was given.
    if (options.loudnessLufs)
    {
        auto* target = new juce::DynamicObject();
        // The same option holds either measure, so the key has to tell which one the number is in.
        target->setProperty (options.audiobook ? "rms_dbfs" : "loudness_lufs", *options.loudnessLufs);
        target->setProperty ("true_peak_dbtp", options.truePeakDb.value_or (defaultCeilingDb));
        document->setProperty ("target", target);
    }
    else
        document->setProperty ("target", juce::var());

    // Keeps the order of the records; a run without files gives an empty list.
    juce::Array<juce::var> list;
    for (const auto& file : files)
        list.add (describe (options, file));
    document->setProperty ("files", list);
    return juce::JSON::toString (juce::var (document)) + "\n";
}
} // namespace render
