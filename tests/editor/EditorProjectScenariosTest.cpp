// What a musician does with projects, end to end in one process: drop a recording on the
// window, switch to a factory sound, save the project and open it again elsewhere. Sources
// are made by sox, packages are listed by python's zipfile, and sound is rendered by calling
// processBlock on a thread of its own, as a host bouncing a song does.
#include "EditorFixture.h"

#include "model/FactoryPresets.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace quillmere::plugin::test
{
namespace
{

// Samples per processBlock call in renderNote, and the block size passed to prepareToPlay, so the
// two renders compared in the save test use the same block layout.
constexpr int kBlock = 512;

// Wraps text in single quotes for a POSIX shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so a path such as Choir source.wav reaches sox or python as one
// argument: it's becomes 'it'\''s'.
std::string shellQuoted (const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return quoted + "'";
}

// What a command prints, and whether it ended well.
std::pair<bool, std::string> run (const std::string& command)
{
    // Collects everything the command writes to stdout. Callers add 2>&1 where stderr should land
    // in the failure message too.
    std::string output;
    auto* pipe = ::popen (command.c_str(), "r");
    // If no process could be started, the result is a failure with empty output.
    if (pipe == nullptr)
        return { false, {} };
    char chunk[4096];
    // fread returns 0 once the pipe reaches end of file, which ends the loop.
    while (const auto n = std::fread (chunk, 1, sizeof chunk, pipe))
        output.append (chunk, n);
    // pclose yields the command's exit status, and only status 0 counts as success.
    return { ::pclose (pipe) == 0, output };
}

// A 220 Hz sine with a 3 Hz tremolo, so that grains from different places differ.
fs::path soxSource (const fs::path& file, double seconds, int rate, int channels)
{
    // sox does not create folders, so the scenario folder is made first.
    fs::create_directories (file.parent_path());
    // -n gives sox no input file and synth generates the tone; -b 16 writes 16-bit samples.
    // std::to_string turns 2.0 into "2.000000", which sox reads as two seconds.
    const auto [ok, output] = run ("sox -n -r " + std::to_string (rate) + " -c " + std::to_string (channels) + " -b 16 "
                                   + shellQuoted (file.string()) + " synth " + std::to_string (seconds)
                                   + " sine 220 tremolo 3 60 2>&1");
    // EXPECT and not ASSERT, so the path is still returned; a later check on the loaded audio
    // fails if sox wrote nothing.
    EXPECT_TRUE (ok) << output;
    return file;
}

// Note 60 at velocity 100 from the first block, released after `held` blocks; the left and
// right channels of every block, one after the other.
std::vector<float> renderNote (QuillmereProcessor& processor, int held, int total)
{
    std::vector<float> out;
    // The processor is told it runs offline, as a host bouncing a song does.
    processor.setNonRealtime (true);
    // The lambda captures out by reference, so out may be read only after the join below. With
    // held 60 and total 90 the note sounds for 60 blocks and rings out for 30 more; a held at or
    // past total never sends a note-off. Each block appends 512 left then 512 right samples, so 90
    // blocks give 92160 floats.
    std::thread host ([&] {
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int block = 0; block < total; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
            if (block == held)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            // The buffer is zeroed before each call so each block holds only what that
            // processBlock call writes.
            buffer.clear();
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + kBlock);
        }
    });
    // Rendering runs on its own thread, but the caller waits here, so the function returns only
    // finished output.
    host.join();
    return out;
}

// Root mean square of all samples. The max with 1 keeps an empty vector from dividing by zero and
// gives 0 for it.
double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto s : samples)
        sum += static_cast<double> (s) * s;
    return std::sqrt (sum / static_cast<double> (std::max<std::size_t> (samples.size(), 1)));
}

// A NaN or infinity anywhere would make the RMS comparisons below meaningless, so finiteness is
// checked first.
bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

// Linear search of the factory list by exact name. On a miss it records a non-fatal failure and
// returns 0, so the test goes on with the first preset.
std::size_t presetIndex (const std::string& name)
{
    const auto& presets = factoryPresets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return i;
    ADD_FAILURE() << "no preset " << name;
    return 0;
}

//==============================================================================
TEST (EditorProjectScenarios, DroppingARecordingStartsAProjectOverAllOfIt)
{
    // Each case gives a file name, its sample rate and its channel count, and sox makes the file
    // to match.
    struct Case
    {
        const char* file;
        int rate, channels;
    };
    // The two cases differ in container, rate and channel count, so one drop path is checked
    // against each.
    const Case cases[] {
        { "Two seconds.wav", 44100, 2 },
        { "Mono at 48k.flac", 48000, 1 },
    };
    for (const auto& c : cases)
    {
        // A fresh harness per case, so each drop lands on an empty window.
        EditorHarness harness;
        auto e = harness.editorView();
        const auto file = soxSource (testHome() / "scenario1" / c.file, 2.0, c.rate, c.channels);
        const juce::StringArray files { juce::String::fromUTF8 (file.c_str()) };
        EXPECT_TRUE (e.emptyLoadAudioChip.isVisible());

        // If the editor refuses the drag, nothing after it can be checked, so the case stops here.
        ASSERT_TRUE (e.editor.isInterestedInFileDrag (files)) << c.file;
        e.editor.fileDragEnter (files, 400, 200);
        EXPECT_TRUE (e.dragHover);
        // The picture is taken while the drag hovers. The pixel one right of the waveform's left
        // edge, at its vertical centre, must be within 8 of the first region colour.
        const auto picture = snapshot (e.editor);
        EXPECT_TRUE (near (picture.getPixelAt (e.waveformArea.getX() + 1, e.waveformArea.getCentreY()), theme().regionColours[0], 8))
            << "the highlight's outline";

        // Dropping ends the hover. settle then waits for the load, which completes asynchronously.
        e.editor.filesDropped (files, 400, 200);
        EXPECT_FALSE (e.dragHover);
        harness.settle();

        EXPECT_EQ (e.mirror.sourceStatus, SourceStatus::ready) << e.mirror.errorText;
        // The new project has exactly one region, in slot 0, spanning positions 0 to 1: all of the
        // recording.
        ASSERT_EQ (e.mirror.project.regions.size(), 1u);
        EXPECT_EQ (e.mirror.project.regions.front().slot, 0);
        EXPECT_EQ (e.mirror.project.regions.front().start, 0.0);
        EXPECT_EQ (e.mirror.project.regions.front().end, 1.0);
        ASSERT_TRUE (e.mirror.source.has_value());
        EXPECT_EQ (e.mirror.source->name, c.file);
        // The project takes the file's stem, so "Mono at 48k.flac" becomes "Mono at 48k".
        EXPECT_EQ (e.mirror.projectName, fs::path (c.file).stem().string());
        EXPECT_TRUE (e.headerDetailText().contains (juce::String::fromUTF8 (c.file)));
        ASSERT_NE (e.mirror.audio, nullptr);
        EXPECT_EQ (e.mirror.audio->sampleRate, c.rate);
        EXPECT_EQ (e.mirror.audio->channelCount(), c.channels);
        // Two seconds of audio: 88200 frames at 44100 Hz, 96000 at 48000 Hz.
        EXPECT_EQ (e.mirror.audio->frameCount(), 2 * c.rate);
        EXPECT_FALSE (e.emptyLoadAudioChip.isVisible());
        EXPECT_FALSE (e.emptyLoadProjectChip.isVisible());
        EXPECT_FALSE (e.locateAudioChip.isVisible());
    }
}

TEST (EditorProjectScenarios, AFactorySoundKeepsTheRegionsSourceAndRoot)
{
    const auto source = soxSource (testHome() / "scenario4" / "Choir source.wav", 2.0, 44100, 2);
    // Root 57 and bounds 0.2 to 0.7 are not what a drop produces, so the checks after the preset
    // switch can tell kept values from reset ones.
    const auto prepare = [&] (EditorHarness& harness) {
        harness.editor->filesDropped ({ juce::String::fromUTF8 (source.c_str()) }, 0, 0);
        harness.settle();
        harness.modify ([] (ProjectState& p) {
            p.global.rootNote = 57;
            p.regions.front().start = 0.2;
            p.regions.front().end = 0.7;
        });
    };
    // 60 blocks held and 30 blocks of release, 512 samples each.
    constexpr int kHeld = 60, kTotal = 90;

    // The default sound, from an engine that has played nothing yet.
    std::vector<float> before;
    {
        // A separate harness, destroyed at the end of this scope, renders the sound before any
        // preset.
        EditorHarness harness;
        prepare (harness);
        before = renderNote (*harness.processor, kHeld, kTotal);
    }

    EditorHarness harness;
    auto e = harness.editorView();
    prepare (harness);
    // Copies taken before the preset, for comparison after it.
    const auto regions = e.mirror.project.regions;
    const auto sourceInfo = e.mirror.source;
    const auto index = presetIndex ("Frozen Choir");
    const auto& choir = factoryPresets()[index];

    // Menu item ids are the preset index plus one, as the tick check below also expects.
    e.presetChosen (static_cast<int> (index) + 1);
    harness.settle();
    EXPECT_EQ (e.mirror.project.regions.size(), regions.size());
    EXPECT_EQ (e.mirror.project.regions.front().id, regions.front().id);
    EXPECT_EQ (e.mirror.project.regions.front().start, 0.2);
    EXPECT_EQ (e.mirror.project.regions.front().end, 0.7);
    EXPECT_EQ (e.mirror.source, sourceInfo);
    EXPECT_EQ (e.mirror.project.global.rootNote, 57);
    ASSERT_TRUE (e.mirror.project.preset.has_value());
    EXPECT_EQ (e.mirror.project.preset->name, "Frozen Choir");

    // Ticked, alone, in its own category on the next menu.
    int ticked = 0;
    // Walks every category submenu and counts ticked items. Exactly one may be ticked: the chosen
    // preset, under its category key in upper case.
    const auto menu = e.buildPresetMenu();
    // Each top-level item is dereferenced as a submenu, so every category is expected to carry
    // one.
    for (juce::PopupMenu::MenuItemIterator category (menu); category.next();)
        for (juce::PopupMenu::MenuItemIterator item (*category.getItem().subMenu); item.next();)
            if (item.getItem().isTicked)
            {
                ++ticked;
                EXPECT_EQ (category.getItem().text,
                           juce::String (std::string (categoryKey (choir.category))).toUpperCase());
                EXPECT_EQ (item.getItem().itemID, static_cast<int> (index) + 1);
            }
    EXPECT_EQ (ticked, 1);

    // Rendered by the same harness after the preset, with the same note and block counts as
    // before, so both vectors have the same length.
    const auto after = renderNote (*harness.processor, kHeld, kTotal);
    ASSERT_TRUE (allFinite (after));
    EXPECT_GT (rms (after), 1e-4);
    std::vector<float> difference (after.size());
    // Sample-by-sample difference of the two renders.
    std::transform (after.begin(), after.end(), before.begin(), difference.begin(), std::minus<float>());
    // The renders must differ by more than a tenth of the louder one's RMS.
    EXPECT_GT (rms (difference), 0.1 * std::max (rms (before), rms (after))) << "the same note sounds another way";
}

TEST (EditorProjectScenarios, ASavedProjectOpensElsewhereAndPlaysTheSame)
{
    const auto folder = testHome() / "scenario5";
    const auto source = soxSource (folder / "Tide.wav", 2.0, 44100, 2);
    // The dialog answer below is "Harbour" with no extension, and the package is expected at
    // Harbour.quillmere.
    const auto package = folder / "Out" / "Harbour.quillmere";
    fs::create_directories (package.parent_path());

    // Held 40 blocks out of 70.
    constexpr int kHeld = 40, kTotal = 70;
    ProjectState saved;
    std::vector<float> original;
    {
        EditorHarness harness;
        auto e = harness.editorView();
        e.editor.filesDropped ({ juce::String::fromUTF8 (source.c_str()) }, 0, 0);
        harness.settle();
        e.presetChosen (static_cast<int> (presetIndex ("Frozen Choir")) + 1);
        harness.settle();
        harness.modify ([] (ProjectState& p) {
            // The second region copies the first, so it carries the Frozen Choir parameters. It
            // gets a new id, slot 1, bounds 0.5 to 0.9 and its own grain size; the first region is
            // cut to end at 0.45.
            auto second = p.regions.front();
            second.id = Uuid::random();
            second.slot = 1;
            second.start = 0.5;
            second.end = 0.9;
            second.parameters.grainSize = 0.08;
            p.regions.push_back (second);
            p.regions.front().end = 0.45;
            p.global.rootNote = 62;
            // Three points spread over 0.5 seconds.
            p.motion = { { "duration", 0.5 },
                         { "points", { { { "time", 0.0 }, { "x", 0.1 }, { "y", 0.2 } },
                                       { { "time", 0.25 }, { "x", 0.8 }, { "y", 0.6 } },
                                       { { "time", 0.5 }, { "x", 0.3 }, { "y", 0.9 } } } } };
        });

        // Through the save dialog's answer, as the user typed it.
        e.exportChosen (juce::File (juce::String::fromUTF8 ((package.parent_path() / "Harbour").c_str())), true);
        // Saving runs asynchronously. The test waits until the Session stops saving, and stops if
        // that never happens.
        ASSERT_TRUE (pumpUntil ([&] { return ! harness.session().isSaving(); }));
        harness.settle();
        // The notice names the file with the extension added.
        EXPECT_EQ (e.mirror.noticeText, "Saved \u2066Harbour.quillmere\u2069 with its audio.");
        EXPECT_TRUE (e.mirror.errorText.empty()) << e.mirror.errorText;
        EXPECT_TRUE (e.statusStrip().has_value());

        // The mirror's project, as saved, is the reference for the reloaded one.
        saved = e.mirror.project;
        // An engine glides from the sound it was built with into a newer one, and this one was
        // built before the preset and the edits. The host preparing again at another rate and
        // back builds it afresh from the saved sound, as opening the package does elsewhere.
        harness.processor->prepareToPlay (44100.0, kBlock);
        // The second prepare returns to 48000 Hz, and the reference render happens at that rate.
        harness.processor->prepareToPlay (48000.0, kBlock);
        original = renderNote (*harness.processor, kHeld, kTotal);
    }

    // python's zipfile prints one entry name per line, so the package must be a zip archive.
    const auto [listed, names] = run ("python3 -c " + shellQuoted ("import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)")
                                      + " " + shellQuoted (package.string()));
    ASSERT_TRUE (listed) << names;
    // The trailing newline makes the check match the whole line project.json.
    EXPECT_NE (names.find ("project.json\n"), std::string::npos) << names;
    EXPECT_NE (names.find ("Audio/"), std::string::npos) << names;

    // Elsewhere: the project's source is nowhere but in the package.
    fs::remove (source);
    // A new harness, with the source file already deleted, so the audio can only come from the
    // package.
    EditorHarness elsewhere;
    auto e = elsewhere.editorView();
    const juce::StringArray files { juce::String::fromUTF8 (package.c_str()) };
    ASSERT_TRUE (e.editor.isInterestedInFileDrag (files));
    e.editor.filesDropped (files, 0, 0);
    elsewhere.settle();
    EXPECT_EQ (e.mirror.sourceStatus, SourceStatus::ready) << e.mirror.errorText;
    EXPECT_EQ (e.mirror.projectName, "Harbour");
    // Regions, global settings and motion must round-trip unchanged, as must the whole JSON form.
    EXPECT_EQ (e.mirror.project.regions, saved.regions);
    EXPECT_EQ (e.mirror.project.global, saved.global);
    EXPECT_EQ (e.mirror.project.motion, saved.motion);
    // Three points over half a second make a usable gesture.
    EXPECT_TRUE (e.mirror.project.motionRecording().has_value());
    EXPECT_EQ (e.mirror.project.toJson(), saved.toJson());

    const auto reloaded = renderNote (*elsewhere.processor, kHeld, kTotal);
    ASSERT_TRUE (allFinite (reloaded));
    EXPECT_GT (rms (reloaded), 1e-4);
    // std::mismatch reads original at each index it reads in reloaded, so the lengths must match
    // first.
    ASSERT_EQ (reloaded.size(), original.size());
    // Uses exact float equality. The index equals the size when every sample matches.
    const auto firstDifference = std::mismatch (reloaded.begin(), reloaded.end(), original.begin()).first - reloaded.begin();
    // On failure, the message prints both samples at the first differing index, or 0 when there is
    // none.
    EXPECT_EQ (firstDifference, static_cast<std::ptrdiff_t> (reloaded.size())) << "the same MIDI renders the same samples; first difference at "
        << firstDifference << " of " << reloaded.size() << ": " << (firstDifference < (std::ptrdiff_t) reloaded.size() ? reloaded[(size_t) firstDifference] : 0.0f)
        << " vs " << (firstDifference < (std::ptrdiff_t) reloaded.size() ? original[(size_t) firstDifference] : 0.0f);

}

} // namespace
} // namespace quillmere::plugin::test
