#include "editor/PluginEditor.h"

#include <charconv>

namespace
{
// Text that reads the same whatever C locale the host runs with.
juce::String format (double value, std::chars_format style, int precision)
{
    char text[48];
    const auto result = std::to_chars (std::begin (text), std::end (text), value, style, precision);
    return juce::String (text, static_cast<size_t> (result.ptr - text));
}

juce::String integer (double v)
{
    return juce::String (juce::roundToInt (v));
}

juce::String oneDecimal (double v)
{
    return format (v, std::chars_format::fixed, 1);
}

juce::String general (double v)
{
    return format (v, std::chars_format::general, 6);
}

juce::String percent (double v)
{
    return integer (v) + " %";
}

juce::String frequency (double v)
{
    return v >= 1000.0 ? oneDecimal (v / 1000.0) + " kHz" : integer (v) + " Hz";
}

void show (juce::Label& readout, const juce::String& text)
{
    readout.setText (text, juce::dontSendNotification);
}
} // namespace

void TESKDynamicsAudioProcessorEditor::updateValueLabels()
{
    show (resonanceReadout, percent (resonanceKnob.getValue()));
    show (deessReadout, percent (deessKnob.getValue()));

    const auto deess = [this] (size_t i) { return deessKnobs[i].getValue(); };
    show (deessReadouts[0], percent (deess (0)));
    show (deessReadouts[1], frequency (deess (1)));
    show (deessReadouts[2], percent (deess (2)));
    show (deessReadouts[3], oneDecimal (deess (3)) + " ms");
    show (deessReadouts[4], oneDecimal (deess (4)) + " ms");
    show (deessReadouts[5], oneDecimal (deess (5)) + " dB");

    const auto main = [this] (size_t i) { return mainKnobs[i].getValue(); };
    show (mainReadouts[0], oneDecimal (main (0)) + " dB");
    show (mainReadouts[1], oneDecimal (main (1)) + ":1");
    show (mainReadouts[2], oneDecimal (main (2)) + " ms");
    show (mainReadouts[3], general (main (3)) + " ms");
    show (mainReadouts[4], percent (main (4)));
    show (mainReadouts[5], percent ((main (5) + 100.0) * 0.5));
    show (mainReadouts[6], percent (main (6)));
    show (mainReadouts[7], oneDecimal (main (7)) + " dB");
    show (mainReadouts[8], oneDecimal (main (8)) + " dB");
}
