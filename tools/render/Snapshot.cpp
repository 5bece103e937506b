#include "tools/render/Snapshot.h"

#include "tools/offline/StagedFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace render
{
namespace
{
// The window opens the de-esser page from the button that carries this text, as a user would.
constexpr const char* deessPageButtonText = "DE-ESS";

juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}
} // namespace

SnapshotResult writeEditorSnapshot (juce::AudioProcessor& processor, EditorPage page, float scale,
                                    const juce::File& png, bool replace)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SnapshotResult snapshot;

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
    {
        snapshot.result = juce::Result::fail ("the plug-in has no window to draw");
        return snapshot;
    }

    if (page == EditorPage::deess)
    {
        auto* button = findButton (*editor, deessPageButtonText);
        if (button == nullptr || button->onClick == nullptr)
        {
            snapshot.result = juce::Result::fail ("the plug-in's window has no de-esser page to draw");
            return snapshot;
        }
        button->onClick();
    }

    if (editor->getWidth() <= 0 || editor->getHeight() <= 0)
    {
        snapshot.result = juce::Result::fail ("the plug-in's window has no size");
        return snapshot;
    }

    // Drawn at the scale itself, not enlarged afterwards, so the images show their own detail.
    // The editor's transform (a user's chosen size) is not part of its own snapshot.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    editor.reset();
    snapshot.width = image.getWidth();
    snapshot.height = image.getHeight();

    juce::MemoryOutputStream encoded;
    if (! juce::PNGImageFormat().writeImageToStream (image, encoded))
    {
        snapshot.result = juce::Result::fail ("the image could not be encoded");
        return snapshot;
    }

    snapshot.result = writeFileSafely (png, encoded.getMemoryBlock(), replace);
    return snapshot;
}
} // namespace render
