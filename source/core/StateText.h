#pragma once

// Outside text that becomes a state (saved states, preset files, the standalone's settings),
// checked before the framework's text and XML code may read it.
#include <juce_core/juce_core.h>

namespace StateText
{
// A state or preset is a root with a few dozen PARAM children, a few kilobytes of text.
constexpr size_t maxBytes = 1 << 20;
constexpr int maxTags = 1024;

// The text when it is well-formed UTF-8 of at most `limit` bytes, else an empty string.
juce::String fromUtf8 (const char* data, size_t size, size_t limit = maxBytes);

// The file's text (UTF-8, or UTF-16 with a byte order mark); empty when it cannot be read or
// is longer than `limit` bytes, of which no more than one extra is read.
juce::String readFile (const juce::File& file, size_t limit = maxBytes);

// The parsed document, or nullptr for text that cannot be one of ours.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

// The document inside a binary state blob (the framework's wrapping of XML), or nullptr.
std::unique_ptr<juce::XmlElement> parseBlob (const void* data, int sizeInBytes);
} // namespace StateText
