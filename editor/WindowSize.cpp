/*
 * Keeps the chosen window size in a small XML settings file for the user. Reading accepts only a
 * matching format number and a size on the menu, and otherwise falls back to the default; writing
 * refuses sizes that are not on the menu.
 */
#include "editor/WindowSize.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>

namespace windowsize
{
namespace
{
// Raised when a later version writes what this one cannot read.
constexpr int formatVersion = 1;
constexpr const char* formatKey = "format";
constexpr const char* percentKey = "windowSizePercent";

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // written once, when the user chooses
    return options;
}

bool onMenu (int percent)
{
    return std::find (percents.begin(), percents.end(), percent) != percents.end();
}
} // namespace

juce::File preferenceFile()
{
    // JUCE's configuration folder ignores XDG_CONFIG_HOME, which desktops and test runs set.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // A relative XDG_CONFIG_HOME is passed over like a missing one.
    const auto folder = juce::File::isAbsolutePath (xdg)
                            ? juce::File (xdg)
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return folder.getChildFile ("TESK Dynamics").getChildFile ("window.settings");
}

int readPercent (const juce::File& file)
{
    if (! file.existsAsFile())
        return defaultPercent;

    juce::PropertiesFile properties (file, fileOptions());
    // A file without the key reads as 0, which never matches.
    if (properties.getIntValue (formatKey, 0) != formatVersion)
        return defaultPercent;

    const auto text = properties.getValue (percentKey).trim();
    // The text is checked before conversion because getIntValue would read "150abc" as 150. Three
    // digits are enough for the largest size, 200, and cannot overflow.
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 3)
        return defaultPercent;

    const auto percent = text.getIntValue();
    return onMenu (percent) ? percent : defaultPercent;
}

bool writePercent (const juce::File& file, int percent)
{
    if (! onMenu (percent) || ! file.getParentDirectory().createDirectory())
        return false;

    juce::PropertiesFile properties (file, fileOptions());
    // Starting empty drops keys left by another format.
    properties.clear();
    properties.setValue (formatKey, formatVersion);
    properties.setValue (percentKey, percent);
    return properties.save();
}
} // namespace windowsize
