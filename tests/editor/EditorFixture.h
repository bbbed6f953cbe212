// Shared helpers of the editor tests: a real processor in fresh folders with its editor open
// (never on the desktop), a pump for the message loop, audio and project fixtures made at
// test time, and host-gesture counting.
#pragma once

#include "WaitFor.h"
#include "ui/UiTestSupport.h"

#include "editor/EditorTestView.h"
#include "editor/QuillmereEditor.h"
#include "plugin/processor/QuillmereProcessor.h"

#include "engine/host/HostParameterTable.h"

#include "model/FileNames.h"
#include "model/ProjectDocument.h"
#include "model/Uuid.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace quillmere::plugin::test
{

namespace fs = std::filesystem;

// One temporary home per test program: the instance-source store, the application folders
// and HOME all point into it before the first processor is made. It goes when the program
// ends, so runs do not pile folders up in the temporary directory.
inline const fs::path& testHome()
{
    struct Home
    {
        fs::path folder;
        ~Home()
        {
            std::error_code ignored;
            fs::remove_all (folder, ignored);
        }
    };

    static const Home home = [] {
        auto folder = fs::temp_directory_path() / ("quillmere-editor-" + std::to_string (::getpid()));
        fs::remove_all (folder);
        fs::create_directories (folder / "cache");
        fs::create_directories (folder / "data");
        ::setenv ("QUILLMERE_INSTANCE_CACHE", (folder / "cache").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv ("HOME", folder.c_str(), 1);
        return Home { folder };
    }();
    return home.folder;
}

using quillmere::test::pumpFor;
using quillmere::test::pumpPostedMessages;
using quillmere::test::pumpUntil;

// A sine of the given length as a 16-bit WAV, written with JUCE's writer.
inline fs::path makeWav (const fs::path& file, double seconds, double rate = 48000.0, int channels = 1)
{
    fs::create_directories (file.parent_path());
    const auto frames = static_cast<int> (seconds * rate);
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.4f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate)));
    juce::WavAudioFormat format;
    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (file.string()));
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), 16, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// A package folder holding only "project.json": its audio is nowhere, so it loads as missing.
inline fs::path makeProjectFolder (const fs::path& folder, bool describesSource)
{
    ProjectDocument document;
    document.state.regions = { GrainRegion (Uuid::random(), 0, 0.25, 0.75, true, false, RegionParameters {}) };
    if (describesSource)
    {
        SourceAudioDescription description;
        description.name = "gone.wav";
        description.byteCount = 1234;
        description.sha256 = std::string (64, 'a');
        document.sourceAudioFile = description;
    }
    fs::create_directories (folder);
    std::ofstream (folder / "project.json") << document.toJson().dump();
    return folder;
}

// The processor a host would make, prepared, with its editor open but never on the desktop.
class EditorHarness
{
public:
    EditorHarness()
    {
        testHome();
        processor = std::make_unique<QuillmereProcessor>();
        processor->prepareToPlay (48000.0, 512);
        openEditor();
    }

    ~EditorHarness()
    {
        closeEditor();
        processor.reset();
    }

    void openEditor()
    {
        editor = dynamic_cast<QuillmereEditor*> (processor->createEditorIfNeeded());
        editor->setVisible (true);
    }

    void closeEditor()
    {
        if (editor != nullptr)
            delete editor;
        editor = nullptr;
    }

    Session& session() { return processor->session(); }

    // The open editor's controls and state.
    EditorTestView editorView() { return EditorTestView (*editor); }

    // Until no load is outstanding and the editor has mirrored the Session's newest state.
    void settle()
    {
        ASSERT_TRUE (pumpUntil ([this] {
            if (session().isBusy())
                return false;
            const auto now = session().snapshot();
            const auto e = editorView();
            return e.lastRevision == static_cast<std::int64_t> (now.revision)
                && e.mirror.sourceStatus == now.sourceStatus && e.mirror.errorText == now.errorText
                && e.mirror.noticeText == now.noticeText;
        }));
        pumpFor (10);
    }

    // After host parameter writes, made at once or posted: until the Session's 33 ms timer has
    // pulled every host value into the project, and the editor has mirrored it.
    void settleHostWrites()
    {
        ASSERT_TRUE (pumpPostedMessages());
        ASSERT_TRUE (pumpUntil ([this] { return projectHoldsHostValues(); })) << "the host's values never reached the project";
        settle();
    }

    // Whether every host parameter reads what the Session's project holds.
    bool projectHoldsHostValues()
    {
        std::array<float, kHostParameterCount> values {};
        processor->hostParameters().readValues (values);
        const auto sound = session().snapshot().project.snapshot();
        for (const auto& row : hostParameterTable())
            if (! nearlyEqual (values[static_cast<std::size_t> (row.hostIndex)], hostParameterValue (sound, row)))
                return false;
        return true;
    }

    void modify (const std::function<void (ProjectState&)>& mutator)
    {
        session().modify (mutator);
        settle();
    }

    void loadAudio (const fs::path& file)
    {
        session().loadAudio (file);
        settle();
    }

    // A host parameter set as a host would, then pulled into the project by the Session.
    void setHostValue (SynthesisParameter p, double value)
    {
        auto* h = processor->hostParameters().find (p);
        ASSERT_NE (h, nullptr);
        const auto& range = h->getNormalisableRange();
        const double offset = isChoice (p) ? parameterRange (p).min : 0.0;
        h->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (static_cast<float> (value - offset))));
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (editorView().mirror.project.parameter (p) - constrainValue (p, value)) < 1e-6; }));
    }

    std::unique_ptr<QuillmereProcessor> processor;
    QuillmereEditor* editor = nullptr;
};

// A one-second source shared by the tests of one program.
inline const fs::path& shortWav()
{
    static const fs::path file = makeWav (testHome() / "fixtures" / "short.wav", 1.0);
    return file;
}

// Counts what the host hears of the gestures and values of the processor's parameters.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessor& processor) : owner (processor)
    {
        for (auto* parameter : owner.getParameters())
            parameter->addListener (this);
    }

    ~GestureCounter() override
    {
        for (auto* parameter : owner.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float) override { changed.push_back (index); }
    void parameterGestureChanged (int index, bool starting) override
    {
        (starting ? begun : ended).push_back (index);
    }

    juce::AudioProcessor& owner;
    std::vector<int> begun, ended, changed;
};

// The host index of a parameter's first kind-0 row.
inline int hostIndexOf (SynthesisParameter p)
{
    for (const auto& row : hostParameterTable())
        if (row.kind == kHostKindParameter && row.parameter == p)
            return row.hostIndex;
    return -1;
}

} // namespace quillmere::plugin::test
