#include "editor/PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int layoutWidth = 840;
constexpr int layoutHeight = 560;
} // namespace

void TESKDynamicsAudioProcessorEditor::setScaleFactor (float newScale)
{
    hostScale = std::isfinite (newScale) && newScale > 0.0f ? newScale : 1.0f;
    applyScale();
}

void TESKDynamicsAudioProcessorEditor::applyScale()
{
    // Through the base class, so that it keeps the transform it expects us to have.
    juce::AudioProcessorEditor::setScaleFactor (hostScale * static_cast<float> (userPercent) / 100.0f);
}

void TESKDynamicsAudioProcessorEditor::chooseUserPercent (int percent)
{
    if (percent == userPercent
        || std::find (windowsize::percents.begin(), windowsize::percents.end(), percent) == windowsize::percents.end())
        return;

    const auto previous = userPercent;
    userPercent = percent;
    applyScale();

    // A new transform alone tells the VST3 and standalone wrappers; the LV2 wrapper only asks
    // its host for a new size when the editor's own size changes.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_LV2)
    {
        setSize (layoutWidth + 1, layoutHeight);
        setSize (layoutWidth, layoutHeight);
    }

    // The wrappers resize their window in the host's answer; one that is still smaller than the
    // scaled panel was refused.
    if (const auto* parent = getParentComponent();
        parent != nullptr && ! parent->getLocalBounds().contains (getBoundsInParent()))
    {
        userPercent = previous;
        applyScale();
        return;
    }

    windowsize::writePercent (windowsize::preferenceFile(), userPercent);
}

juce::PopupMenu TESKDynamicsAudioProcessorEditor::createSizeMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Window size");
    for (const auto percent : windowsize::percents)
    {
        juce::PopupMenu::Item item (juce::String (percent) + " %");
        item.itemID = percent;
        item.setTicked (percent == userPercent);
        item.setAction (
            [safe = SafePointer<TESKDynamicsAudioProcessorEditor> (this), percent]
            {
                if (safe != nullptr)
                    safe->chooseUserPercent (percent);
            });
        menu.addItem (std::move (item));
    }
    return menu;
}

// Reaches the editor from the panel itself and from the captions and read-outs, which are not
// controls; knobs, buttons and the switch keep their own clicks.
void TESKDynamicsAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        createSizeMenu().showMenuAsync (juce::PopupMenu::Options().withParentComponent (this).withMousePosition());
}
