#include "Snapshot.h"

#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"

#include <iostream>

namespace wimbfx
{
namespace
{
    int fail (int status, const juce::String& message)
    {
        std::cerr << "wimbfx: " << message << std::endl;
        return status;
    }
} // namespace

juce::Image paintEditor (QuillonFxAudioProcessor& processor, float scale)
{
    QuillonFxAudioProcessorEditor editor (processor);
    auto& root = editor.root;
    // Columns refresh when they are built; this catches anything their timers would pick up.
    for (auto& column : root.columns)
        column->refreshFromParam (true);
    root.toolbar.updateName();
    // Text is snapped to the pixels of this picture, as the window at that zoom snaps it, and not
    // to the zoom the user last chose for the window.
    editor.lookAndFeel.pixelScale = scale;

    return root.createComponentSnapshot (root.getLocalBounds(), true, scale).convertedToFormat (juce::Image::RGB);
}

int snapshot (const Command& command)
{
    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (command.output);
    if (! outputFile.hasFileExtension ("png"))
        return fail (usageError, "cannot write output '" + command.output + "': a snapshot is a .png file");

    QuillonFxAudioProcessor processor;
    if (auto failure = applyRackOptions (processor, command.rack))
        return fail (failure->status, failure->message);

    const auto image = paintEditor (processor, (float) command.scale);
    if (! image.isValid())
        return fail (ioError, "cannot paint the editor");

    // Written beside the target and renamed over it, so a failure leaves no partial file and
    // an existing one untouched.
    juce::TemporaryFile temporary (outputFile);
    {
        auto stream = temporary.getFile().createOutputStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || stream->failedToOpen() || ! png.writeImageToStream (image, *stream))
            return fail (ioError, "cannot write output '" + command.output + "'");
        stream->flush();
        if (stream->getStatus().failed())
            return fail (ioError, "cannot write output '" + command.output + "'");
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail (ioError, "cannot write output '" + command.output + "'");
    return 0;
}
} // namespace wimbfx
