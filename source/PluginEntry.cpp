// The plug-in's two entry points: JUCE's clients make the processor through
// createPluginFilter, and the processor makes its window here. Only the plug-in's shared code
// compiles this file, so the processor's library never refers to the editor above it.
#include "editor/QuillmereEditor.h"
#include "plugin/processor/QuillmereProcessor.h"

juce::AudioProcessorEditor* quillmere::plugin::QuillmereProcessor::createEditor()
{
    return new QuillmereEditor (*this);
}

// JUCE's plug-in clients create every instance through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quillmere::plugin::QuillmereProcessor();
}
