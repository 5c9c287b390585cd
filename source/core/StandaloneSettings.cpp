#include "core/StandaloneSettings.h"

#include "core/StateText.h"

namespace StandaloneSettings
{
namespace
{
    // The wrapper's key for the processor's state, stored as the framework writes a memory block
    // in text: the byte count, a dot, then six bits per character.
    constexpr const char* stateKey = "filterState";
    constexpr const char* base64Characters = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    bool isReadableState (const juce::String& text)
    {
        const auto count = text.upToFirstOccurrenceOf (".", false, false);
        const auto digits = text.fromFirstOccurrenceOf (".", false, false);
        if (count.isEmpty() || count.length() > 8 || ! count.containsOnly ("0123456789") || ! text.containsChar ('.'))
            return false;

        // The framework's reader sizes its block by the count before it looks at the characters.
        const auto bytes = (size_t) count.getLargeIntValue();
        if (bytes <= 8 || bytes > StateText::maxBytes + 9 || (size_t) digits.length() != (bytes * 8 + 5) / 6
            || ! digits.containsOnly (base64Characters))
            return false;

        juce::MemoryBlock blob;
        if (! blob.fromBase64Encoding (text) || blob.getSize() != bytes)
            return false;

        const auto xml = StateText::parseBlob (blob.getData(), (int) blob.getSize());
        return xml != nullptr && xml->hasTagName ("PARAMS");
    }
} // namespace

bool isReadable (const juce::File& settingsFile)
{
    if (settingsFile.getSize() > maxFileBytes)
        return false;

    const auto xml = StateText::parse (StateText::readFile (settingsFile, (size_t) maxFileBytes));
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return false;

    for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == stateKey && ! isReadableState (value->getStringAttribute ("val")))
            return false;

    return true;
}

bool setAsideIfUnreadable (const juce::File& settingsFile)
{
    if (! settingsFile.existsAsFile() || isReadable (settingsFile))
        return true;

    const auto name = settingsFile.getFileName() + ".bad-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto aside = settingsFile.getParentDirectory().getNonexistentChildFile (name, {}, false);
    return settingsFile.moveFileTo (aside);
}
} // namespace StandaloneSettings
