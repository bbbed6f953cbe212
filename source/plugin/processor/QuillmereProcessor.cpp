// The host-facing processor: owns the host parameters, the engine host and the session,
// renders on the host's audio thread and hands program and state calls to the session.
#include "plugin/processor/QuillmereProcessor.h"

#include "model/FactoryPresets.h"
#include "plugin/platform/AppFolders.h"
#include "plugin/platform/DiagnosticLog.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>

namespace quillmere::plugin
{

namespace
{

// The host's name for the program after the factory presets: the project refers to no preset.
constexpr const char* kNoPresetProgramName = "No Preset";

// The mono bus renders in slices of this many samples into fixed scratch arrays.
constexpr int kMonoSliceLength = 256;

// Reads the host's MIDI buffer in place; the cursor is the byte offset of the next event.
bool readMidiBufferEvent (const void* buffer, std::size_t& cursor, MidiEvent& event) noexcept
{
    const auto& midi = *static_cast<const juce::MidiBuffer*> (buffer);
    const auto* begin = midi.data.begin();
    const auto size = static_cast<std::size_t> (midi.data.size());

    if (begin == nullptr || cursor >= size)
        return false;

    const auto metadata = *juce::MidiBufferIterator (begin + cursor);
    const auto next = static_cast<std::size_t> (metadata.data + metadata.numBytes - begin);

    // A malformed buffer must not make the walk stand still or run past the end.
    if (next <= cursor || next > size || metadata.numBytes < 0)
        return false;

    event.position = metadata.samplePosition;
    event.bytes = metadata.data;
    event.size = static_cast<std::size_t> (metadata.numBytes);
    cursor = next;
    return true;
}

// The file name of the shared object holding this code (the plug-in module, not the host).
juce::String moduleFileName()
{
    Dl_info info {};
    if (::dladdr (reinterpret_cast<const void*> (&moduleFileName), &info) == 0 || info.dli_fname == nullptr)
        return {};

    const std::string path (info.dli_fname);
    const auto slash = path.find_last_of ('/');
    return juce::String::fromUTF8 ((slash == std::string::npos ? path : path.substr (slash + 1)).c_str());
}

bool isOnMessageThread() noexcept
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

juce::String textOf (const std::exception& error)
{
    return juce::String::fromUTF8 (error.what());
}

} // namespace

QuillmereProcessor::QuillmereProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this)
{
    projectSession = std::make_unique<Session> (engines, parameters, instanceSourceDirectory());

    if (loggingEnabled())
        logLine ("Quillmere " JucePlugin_VersionString " created in " + moduleFileName());
}

QuillmereProcessor::~QuillmereProcessor()
{
    projectSession.reset();
}

const juce::String QuillmereProcessor::getName() const { return "Quillmere"; }

void QuillmereProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (loggingEnabled())
        logLine ("Prepared as " + juce::String (getWrapperTypeDescription (wrapperType)) + " at "
                 + juce::String (sampleRate) + " Hz, blocks up to " + juce::String (maximumExpectedSamplesPerBlock)
                 + (isNonRealtime() ? ", offline" : ""));

    projectSession->prepare (sampleRate);
}

void QuillmereProcessor::releaseResources() {}

void QuillmereProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const bool offline = isNonRealtime();

    // Offline, a load that is still running would render silence into the bounce: wait for it
    // (the session gives up after 30 s). Never in realtime, never on the message thread, which
    // the load itself may need.
    if (offline && projectSession->isBusy() && ! isOnMessageThread())
        projectSession->waitUntilIdle();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels <= 0 || numSamples <= 0)
        return;

    std::array<float, kHostParameterCount> hostValues {};
    parameters.readValues (hostValues);

    const MidiEventRange range (&midi, &readMidiBufferEvent, numSamples);

    std::optional<double> tempo;
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm) && *bpm > 0.0)
                    tempo = *bpm;

    float* const* channels = buffer.getArrayOfWritePointers();

    if (numChannels >= 2 && channels[1] != nullptr)
    {
        engines.renderBlock (channels[0], channels[1], numSamples, range, hostValues.data(), ! offline, tempo);
    }
    else
    {
        std::array<float, kMonoSliceLength> left;
        std::array<float, kMonoSliceLength> right;
        float* const mono = channels[0];

        for (int start = 0; start < numSamples; start += kMonoSliceLength)
        {
            const int count = std::min (kMonoSliceLength, numSamples - start);
            engines.renderSlice (left.data(), right.data(), count, MidiSliceView { range, start, count },
                                 hostValues.data(), ! offline, tempo);

            if (mono != nullptr)
                for (int i = 0; i < count; ++i)
                    mono[start + i] = (left[static_cast<std::size_t> (i)] + right[static_cast<std::size_t> (i)]) * 0.5f;
        }
    }

    for (int channel = 2; channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);
}

double QuillmereProcessor::getTailLengthSeconds() const { return 16.0; }
bool QuillmereProcessor::acceptsMidi() const { return true; }
bool QuillmereProcessor::producesMidi() const { return false; }
bool QuillmereProcessor::supportsMPE() const { return false; }
bool QuillmereProcessor::isMidiEffect() const { return false; }

bool QuillmereProcessor::hasEditor() const { return true; }

// The host's list is the factory presets in their stored order, then one entry that stands for
// a project with no preset. JUCE's VST3 client applies a host's choice only when it differs from
// getCurrentProgram(), and reads getCurrentProgram() once as the list's default, so the index
// reported while no preset is referenced must be valid yet belong to no preset: any preset's
// index there would make that preset unchoosable from a fresh or restored instance.
int QuillmereProcessor::getNumPrograms()
{
    return static_cast<int> (factoryPresets().size()) + 1;
}

int QuillmereProcessor::getCurrentProgram()
{
    const auto& presets = factoryPresets();
    const auto noPreset = static_cast<int> (presets.size());

    const auto snapshot = projectSession->snapshot();
    if (! snapshot.project.preset.has_value())
        return noPreset;

    const auto found = std::find_if (presets.begin(), presets.end(),
                                     [&] (const PresetState& preset) { return preset.id == snapshot.project.preset->id; });
    return found == presets.end() ? noPreset : static_cast<int> (found - presets.begin());
}

// Choosing the entry without a preset changes nothing: there is no preset to take values from.
void QuillmereProcessor::setCurrentProgram (int index)
{
    const auto& presets = factoryPresets();
    if (index >= 0 && static_cast<std::size_t> (index) < presets.size())
        projectSession->applyPreset (presets[static_cast<std::size_t> (index)]);
}

const juce::String QuillmereProcessor::getProgramName (int index)
{
    const auto& presets = factoryPresets();
    if (index == static_cast<int> (presets.size()))
        return kNoPresetProgramName;
    if (index < 0 || static_cast<std::size_t> (index) >= presets.size())
        return {};

    return juce::String::fromUTF8 (presets[static_cast<std::size_t> (index)].name.c_str());
}

void QuillmereProcessor::changeProgramName (int, const juce::String&) {}

void QuillmereProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        const auto bytes = projectSession->saveState();
        destData.replaceAll (bytes.data(), bytes.size());
    }
    catch (const std::exception& error)
    {
        logLine ("Saving state failed: " + textOf (error));
    }
}

void QuillmereProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    try
    {
        projectSession->restoreState (data, static_cast<std::uint64_t> (sizeInBytes));
    }
    catch (const std::exception& error)
    {
        logLine ("Restoring state failed: " + textOf (error));
    }
}

bool QuillmereProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    for (const auto& input : layouts.inputBuses)
        if (! input.isDisabled())
            return false;

    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

} // namespace quillmere::plugin
