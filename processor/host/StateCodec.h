#pragma once

#include "processor/host/ParameterBinding.h"

#include <juce_core/juce_core.h>

#include <memory>

// The plug-in's state as bytes: the framework's binary XML block of the PARAMS tree, as the VST3
// stores it. Only juce_core, so a format without the framework's processor classes (the LV2
// binary) saves and restores the very bytes the shell does.
namespace StateCodec
{
inline constexpr const char* rootTag = "PARAMS";
inline constexpr const char* parameterTag = "PARAM";

// The XML of a state block, or nothing for bytes the framework's parser must not be given (too
// deep, an instruction inside, invalid UTF-8) or that are no block at all.
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

// The framework's binary block of this XML.
void writeBinary (const juce::XmlElement& xml, juce::MemoryBlock& destData);

// A number's text with an exponent of more than four digits cut to 9999: the framework's reader
// overflows on a long one, and past four digits the value is the same.
juce::String withBoundedExponents (const juce::String& text);

// The bytes the shell saves with these values.
juce::MemoryBlock encode (const ParameterBinding::Values& values);

// Takes a state into these values as the shell takes it; false, leaving them, for bytes that are
// no state of ours.
bool decode (const void* data, int sizeInBytes, ParameterBinding::Values& values);
} // namespace StateCodec
