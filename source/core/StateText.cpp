#include "core/StateText.h"

namespace StateText
{
// The framework's text and XML code steps over a malformed UTF-8 sequence as if it were
// whole, past the end of the text; only well-formed text goes on.
juce::String fromUtf8 (const char* data, size_t size, size_t limit)
{
    if (size > limit || size > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return {};

    return juce::String::fromUTF8 (data, (int) size);
}

juce::String readFile (const juce::File& file, size_t limit)
{
    // Reading stops one byte past the limit, so a huge file or a device such as /dev/zero is
    // refused instead of read to the end.
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    juce::MemoryBlock data;
    if (in.readIntoMemoryBlock (data, (ssize_t) limit + 1) > limit)
        return {};

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();

    // UTF-16 is decoded unit by unit into well-formed text.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int) size);

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        return fromUtf8 (bytes + 3, size - 3, limit);

    return fromUtf8 (bytes, size, limit);
}

// The framework's parser recurses once per nesting level, expands document-type entities
// recursively and from outside files, and loops for ever on a processing instruction followed
// by text. No text of ours has a document type or an instruction besides the XML declaration,
// and nesting can be no deeper than the number of tags, so text that cannot be ours is refused
// before the parser sees it.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    auto body = text.trimStart();
    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);

    if (body.contains ("<?") || body.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    int tags = 0;
    for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
        if (*c == '<' && ++tags > maxTags)
            return {};

    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> parseBlob (const void* data, int sizeInBytes)
{
    // The framework's wrapping: magic number, the text's length, the text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return {};

    return parse (fromUtf8 (static_cast<const char*> (data) + 8, (size_t) std::min (sizeInBytes - 8, storedLength)));
}
} // namespace StateText
