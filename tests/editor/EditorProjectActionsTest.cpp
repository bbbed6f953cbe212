// The window's project and audio actions: which drops it takes and what they start, the file
// the save dialog offers and what an answer is saved as, the save and preset menus, the
// question before replacing a package the dialog never asked about, and the phone panel.
#include "EditorFixture.h"

#include "model/FactoryPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillmere::plugin::test
{
namespace
{

// A flat copy of one popup entry's fields the tests compare. subMenu does not own anything: it
// points into the menu it was read from and is valid only while that menu lives.
struct MenuItem
{
    int id = 0;
    juce::String text;
    bool enabled = false;
    bool ticked = false;
    const juce::PopupMenu* subMenu = nullptr;
};

// Walks only the menu's top level with JUCE's MenuItemIterator. A submenu is not descended into,
// only its pointer kept, so callers run itemsOf again on subMenu to see its entries.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.subMenu.get() });
    }
    return items;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than failing.
std::string read (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

// The documents folder the dialogs start in: named by a user-dirs file of the test's own.
fs::path documentsFolder()
{
    // Built once per process: a user-dirs.dirs file sets the XDG documents folder to
    // $HOME/Dokumente, and XDG_CONFIG_HOME points there so a lookup of the documents folder that
    // follows that convention lands on Dokumente instead of the machine's own. The returned path
    // assumes $HOME resolves to testHome(). It must run before the first defaultExportFile call it
    // is compared against.
    static const fs::path folder = [] {
        const auto config = testHome() / "config";
        fs::create_directories (config);
        fs::create_directories (testHome() / "Dokumente");
        std::ofstream (config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
        ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
        return testHome() / "Dokumente";
    }();
    return folder;
}

// The project folder of a package whose source is described but nowhere to be found.
fs::path missingSourceProject (const std::string& name)
{
    // The true argument gives the package a described source that exists nowhere.
    // SaveMenuItemsFollowTheSource passes false to build a package without any source.
    return makeProjectFolder (testHome() / "missing" / (name + ".quillmere"), true);
}

//==============================================================================
TEST (EditorProjectActions, InterestedInOneExistingProjectOrAudioFile)
{
    EditorHarness harness;
    auto e = harness.editorView();
    const auto folder = testHome() / "drags";
    fs::create_directories (folder / "Folder.quillmere");
    fs::create_directories (folder / "Folder.wav");
    for (const auto* name : { "a.wav", "B.WAV", "c.Flac", "d.aifc", "e.m4a", "f.quillmere", "G.QUILLMERE", "notes.txt",
                              "h.quillmere.zip", "noextension" })
        std::ofstream (folder / name) << "x";

    // One drag: the paths dropped together, and whether the window should take them.
    struct Case
    {
        std::vector<std::string> files;
        bool expected;
    };
    // Absolute path inside the drags folder. The gone.* names are never created, so they test
    // files that do not exist.
    const auto at = [&] (const char* name) { return (folder / name).string(); };
    // Extensions match case-insensitively (B.WAV, c.Flac, G.QUILLMERE). A folder is taken only
    // when it is named .quillmere, and only the last extension counts, so h.quillmere.zip is
    // refused. More than one path is refused even when both are acceptable or identical, as are an
    // empty list, the relative "a.wav" and an empty string.
    const Case cases[] {
        { { at ("a.wav") }, true },
        { { at ("B.WAV") }, true },
        { { at ("c.Flac") }, true },
        { { at ("d.aifc") }, true },
        { { at ("e.m4a") }, true },
        { { at ("f.quillmere") }, true },
        { { at ("G.QUILLMERE") }, true },
        { { at ("Folder.quillmere") }, true },
        { { at ("Folder.wav") }, false },
        { { at ("notes.txt") }, false },
        { { at ("h.quillmere.zip") }, false },
        { { at ("noextension") }, false },
        { { at ("gone.wav") }, false },
        { { at ("gone.quillmere") }, false },
        { { at ("a.wav"), at ("f.quillmere") }, false },
        { { at ("a.wav"), at ("a.wav") }, false },
        { {}, false },
        { { "a.wav" }, false },
        { { "" }, false },
    };
    for (const auto& c : cases)
    {
        juce::StringArray files;
        for (const auto& file : c.files)
            files.add (juce::String::fromUTF8 (file.c_str()));
        // Joining the paths into the failure message shows which case broke.
        EXPECT_EQ (e.editor.isInterestedInFileDrag (files), c.expected) << files.joinIntoString (" + ");
    }
}

TEST (EditorProjectActions, DropsLoadAProjectRelinkItsAudioOrDoNothing)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // A package folder loads as a project under its own name.
    const auto project = missingSourceProject ("Lost");
    // Entering with an acceptable file turns the hover highlight on; the drop below must turn it
    // off again.
    e.editor.fileDragEnter ({ juce::String (project.string()) }, 10, 10);
    EXPECT_TRUE (e.dragHover);
    e.editor.filesDropped ({ juce::String (project.string()) }, 10, 10);
    EXPECT_FALSE (e.dragHover);
    // The mirror reflects the session only after settle(), so every check on it follows one.
    harness.settle();
    EXPECT_EQ (e.mirror.projectName, "Lost");
    ASSERT_EQ (e.mirror.sourceStatus, SourceStatus::missing);
    ASSERT_EQ (e.mirror.project.regions.size(), 1u);
    // Copied so the relink below can be shown to keep this region's id and start.
    const auto region = e.mirror.project.regions.front();

    // Audio dropped while the source is missing becomes that source: the project stays.
    e.editor.filesDropped ({ juce::String (shortWav().string()) }, 10, 10);
    harness.settle();
    EXPECT_EQ (e.mirror.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (e.mirror.projectName, "Lost");
    ASSERT_EQ (e.mirror.project.regions.size(), 1u);
    EXPECT_EQ (e.mirror.project.regions.front().id, region.id);
    EXPECT_EQ (e.mirror.project.regions.front().start, region.start);

    // With a source loaded, audio starts afresh: region A over all of it.
    const auto other = makeWav (testHome() / "drops" / "other.wav", 0.5);
    // Loading fresh names the project after the file's stem, "other". The one region runs from 0.0
    // to 1.0, the whole source.
    e.editor.filesDropped ({ juce::String (other.string()) }, 10, 10);
    harness.settle();
    EXPECT_EQ (e.mirror.projectName, "other");
    ASSERT_EQ (e.mirror.project.regions.size(), 1u);
    EXPECT_EQ (e.mirror.project.regions.front().start, 0.0);
    EXPECT_EQ (e.mirror.project.regions.front().end, 1.0);

    // Two files, a folder named like audio, a text file: nothing starts.
    fs::create_directories (testHome() / "drops" / "Folder.wav");
    std::ofstream (testHome() / "drops" / "notes.txt") << "x";
    // The revision taken here must be unchanged after all three refused drops.
    const auto revision = e.mirror.revision;
    for (const auto& files : { juce::StringArray { juce::String (other.string()), juce::String (shortWav().string()) },
                               juce::StringArray { juce::String ((testHome() / "drops" / "Folder.wav").string()) },
                               juce::StringArray { juce::String ((testHome() / "drops" / "notes.txt").string()) } })
    {
        e.editor.fileDragEnter (files, 0, 0);
        e.editor.fileDragExit (files);
        EXPECT_FALSE (e.dragHover);
        e.editor.filesDropped (files, 0, 0);
        // isBusy() is checked right after each drop, to show that no load was started by it.
        EXPECT_FALSE (harness.session().isBusy());
    }
    // Lets any posted work run before the revision is compared, so a late change would still be
    // caught.
    pumpFor (50);
    EXPECT_EQ (harness.session().snapshot().revision, revision);
}

//==============================================================================
TEST (EditorProjectActions, TheSaveDialogOffersTheProjectsNameInDocuments)
{
    EditorHarness harness;
    auto e = harness.editorView();
    const auto documents = documentsFolder();

    struct Case
    {
        std::string projectName;
        std::string offered;
    };
    // Traced: each of / : * ? < > | and backslash becomes '-', giving a-b-c-d--f--g-h. Empty gives
    // Untitled. Outer spaces and dots are trimmed. The reserved device name con gets a leading
    // '_'. 130 characters are cut to 120 before the suffix, and non-ASCII letters are kept.
    const Case cases[] {
        { "Dusk", "Dusk.quillmere" },
        { "a/b:c*d?<f>|g\\h", "a-b-c-d--f--g-h.quillmere" },
        { "", "Untitled.quillmere" },
        { " ..Night drive.. ", "Night drive.quillmere" },
        { "con", "_con.quillmere" },
        { std::string (130, 'x'), std::string (120, 'x') + ".quillmere" },
        { "Grüße", "Grüße.quillmere" },
    };
    for (const auto& c : cases)
    {
        // The name as the Session reports it; refresh would set the same field.
        e.mirror.projectName = c.projectName;
        // defaultExportFile works from mirror.projectName, which is why setting that field alone
        // is enough here.
        const auto offered = e.defaultExportFile();
        EXPECT_EQ (offered.getParentDirectory().getFullPathName().toStdString(), documents.string()) << c.projectName;
        EXPECT_EQ (offered.getFileName().toStdString(), c.offered) << c.projectName;
    }
}

TEST (EditorProjectActions, WhatTheSaveDialogsAnswerIsSavedAs)
{
    struct Case
    {
        const char* chosen;
        const char* saved;
    };
    // The answer always ends in a lowercase .quillmere. A missing suffix is added, and another or
    // upper-case suffix is replaced. Only the last extension is swapped, so .quillmere.zip becomes
    // .quillmere.quillmere. A dot in a folder name such as v1.2 is not taken as an extension.
    const Case cases[] {
        { "/music/Dusk", "/music/Dusk.quillmere" },
        { "/music/Dusk.quillmere", "/music/Dusk.quillmere" },
        { "/music/Dusk.wav", "/music/Dusk.quillmere" },
        { "/music/Dusk.QUILLMERE", "/music/Dusk.quillmere" },
        { "/music/Dusk.quillmere.zip", "/music/Dusk.quillmere.quillmere" },
        { "/music/v1.2/Dusk", "/music/v1.2/Dusk.quillmere" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorTestView::exportTarget (juce::File (c.chosen)).getFullPathName(), c.saved) << c.chosen;
}

TEST (EditorProjectActions, SaveMenuItemsFollowTheSource)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // reach moves the session into the state named by what. withAudio and linked are the enabled
    // flags expected for menu items 1 and 2.
    struct Case
    {
        const char* what;
        std::function<void()> reach;
        bool withAudio, linked;
    };
    // The cases run in order on one harness, and the first reaches nothing: it relies on the
    // harness being fresh, so it must stay first.
    const Case cases[] {
        { "an empty project", [] {}, false, false },
        { "a missing source", [&] { harness.session().loadProject (missingSourceProject ("Gone"), {}); harness.settle(); },
          false, true },
        { "a project without a source",
          [&] { harness.session().loadProject (makeProjectFolder (testHome() / "missing" / "Bare.quillmere", false), {}); harness.settle(); },
          false, false },
        { "loaded audio", [&] { harness.loadAudio (shortWav()); }, true, true },
    };
    for (const auto& c : cases)
    {
        c.reach();
        const auto items = itemsOf (e.buildSaveMenu());
        ASSERT_EQ (items.size(), 2u) << c.what;
        EXPECT_EQ (items[0].id, 1);
        EXPECT_EQ (items[0].text, "Save Project with Audio...");
        EXPECT_EQ (items[0].enabled, c.withAudio) << c.what;
        EXPECT_EQ (items[1].id, 2);
        EXPECT_EQ (items[1].text, "Save with Linked Audio...");
        EXPECT_EQ (items[1].enabled, c.linked) << c.what;
    }
}

TEST (EditorProjectActions, PresetMenuByCategoryWithTheCurrentOneTicked)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    const auto& presets = factoryPresets();

    // The menu has seven category submenus, in this order. Each entry's id is a 1-based index into
    // factoryPresets, its category equals its submenu's position, and ids rise within a submenu.
    // Together with the count check, these show every preset appears exactly once. At most one
    // entry is ticked, and none when currentId is empty.
    const auto check = [&] (const std::string& currentId) {
        const auto menu = e.buildPresetMenu();
        const auto top = itemsOf (menu);
        const char* titles[] { "AMBIENT", "TEXTURE", "RHYTHMIC", "GLITCH", "DRONE", "EXPERIMENTAL", "KEYS" };
        ASSERT_EQ (top.size(), std::size (titles));
        std::vector<int> seen;
        int ticks = 0;
        for (std::size_t k = 0; k < top.size(); ++k)
        {
            EXPECT_EQ (top[k].text, titles[k]);
            ASSERT_NE (top[k].subMenu, nullptr);
            int previous = 0;
            for (const auto& item : itemsOf (*top[k].subMenu))
            {
                ASSERT_GE (item.id, 1);
                ASSERT_LE (item.id, static_cast<int> (presets.size()));
                const auto& preset = presets[static_cast<std::size_t> (item.id - 1)];
                EXPECT_EQ (static_cast<std::size_t> (preset.category), k);
                EXPECT_EQ (item.text.toStdString(), preset.name);
                EXPECT_TRUE (item.enabled);
                EXPECT_GT (item.id, previous) << "list order";
                previous = item.id;
                EXPECT_EQ (item.ticked, preset.id == currentId) << preset.name;
                ticks += item.ticked ? 1 : 0;
                seen.push_back (item.id);
            }
        }
        EXPECT_EQ (seen.size(), presets.size());
        EXPECT_EQ (ticks, currentId.empty() ? 0 : 1);
    };

    check ({});
    // Menu results are 1-based, so 3 selects presets[2].
    e.presetChosen (3);
    harness.settle();
    ASSERT_TRUE (e.mirror.project.preset.has_value());
    EXPECT_EQ (e.mirror.project.preset->id, presets[2].id);
    check (presets[2].id);

    // A dismissed menu and ids beyond the list change nothing.
    const auto revision = harness.session().snapshot().revision;
    // 0 is what a dismissed menu returns. -1 and size + 1 fall outside the 1-based range.
    for (const int result : { 0, -1, static_cast<int> (presets.size()) + 1 })
        e.presetChosen (result);
    pumpFor (50);
    EXPECT_EQ (harness.session().snapshot().revision, revision);
}

//==============================================================================
// Waits for the export to finish and the window to show its outcome.
void settleExport (EditorHarness& harness)
{
    // The save runs while the window waits; only once isSaving() is false does settle() bring its
    // notice into the mirror.
    ASSERT_TRUE (pumpUntil ([&] { return ! harness.session().isSaving(); }));
    harness.settle();
}

TEST (EditorProjectActions, ReplacingAPackageTheDialogDidNotAskAboutNeedsAYes)
{
    EditorHarness harness;
    auto e = harness.editorView();
    harness.loadAudio (shortWav());
    const auto folder = testHome() / "replace";
    fs::create_directories (folder);
    const auto dusk = folder / "Dusk.quillmere";
    std::ofstream (dusk) << "an older project";

    juce::File asked;
    std::function<void (bool)> answer;
    // Stands in for the confirmation box: it records the file asked about and keeps the reply, so
    // the test answers later, or never.
    e.askToReplace = [&] (const juce::File& existing, std::function<void (bool)> reply) {
        asked = existing;
        answer = std::move (reply);
    };

    // "Dusk" passed the dialog unasked: the window asks before replacing Dusk.quillmere.
    e.exportChosen (juce::File (juce::String ((folder / "Dusk").string())), true);
    EXPECT_EQ (asked.getFullPathName().toStdString(), dusk.string());
    // The box asks in JUCE's words, the path set apart from them.
    EXPECT_EQ (EditorTestView::replaceQuestion (asked).toStdString(),
               "There's already a file called: \u2066" + dusk.string() + "\u2069\n\nAre you sure you want to overwrite it?");
    ASSERT_TRUE (answer != nullptr);
    // Nothing starts until the reply is called; the old content is still there after pumping.
    EXPECT_FALSE (harness.session().isSaving());
    pumpFor (50);
    EXPECT_EQ (read (dusk), "an older project");

    // Cancel: nothing is saved.
    answer (false);
    pumpFor (50);
    EXPECT_FALSE (harness.session().isSaving());
    EXPECT_EQ (read (dusk), "an older project");
    EXPECT_TRUE (e.mirror.noticeText.empty());

    // Asked again and confirmed: the package is replaced.
    answer = nullptr;
    e.exportChosen (juce::File (juce::String ((folder / "Dusk").string())), true);
    ASSERT_TRUE (answer != nullptr);
    answer (true);
    settleExport (harness);
    EXPECT_EQ (e.mirror.noticeText, "Saved \u2066Dusk.quillmere\u2069 with its audio.");
    EXPECT_NE (read (dusk), "an older project");
    // A zip archive starts with the bytes PK, so the old text was replaced by a package.
    EXPECT_EQ (read (dusk).substr (0, 2), "PK");

    // A name that already is the package's, or a new one, is saved at once: the dialog asked
    // about exactly that file, or there is nothing to replace.
    std::ofstream (dusk) << "an older project";
    // Dusk.quillmere is the very file the dialog asked about, and Dawn.wav maps to Dawn.quillmere,
    // which does not exist. Neither asks, and both save with linked audio because the flag is
    // false.
    for (const auto& [chosen, saved] : { std::pair { folder / "Dusk.quillmere", dusk }, std::pair { folder / "Dawn.wav", folder / "Dawn.quillmere" } })
    {
        answer = nullptr;
        e.exportChosen (juce::File (juce::String (chosen.string())), false);
        EXPECT_TRUE (answer == nullptr) << chosen;
        settleExport (harness);
        EXPECT_EQ (read (saved).substr (0, 2), "PK") << saved;
        EXPECT_EQ (e.mirror.noticeText, "Saved \u2066" + saved.filename().string() + "\u2069 with linked audio.");
    }
}

TEST (EditorProjectActions, LateAnswersAfterTheWindowClosedDoNothing)
{
    EditorHarness harness;
    harness.loadAudio (shortWav());
    const auto folder = testHome() / "late";
    fs::create_directories (folder);
    std::ofstream (folder / "Dusk.quillmere") << "an older project";

    std::function<void (bool)> answer;
    // The reply is captured while the window is open and called only after closeEditor below.
    harness.editorView().askToReplace = [&] (const juce::File&, std::function<void (bool)> reply) { answer = std::move (reply); };
    harness.editorView().exportChosen (juce::File (juce::String ((folder / "Dusk").string())), true);
    ASSERT_TRUE (answer != nullptr);

    // A close of the phone panel on its way when the window goes.
    harness.editorView().openTransferPanel();
    // The close is posted but not yet delivered when the window is closed, so pumpFor delivers it
    // after the window is gone.
    harness.editorView().closeTransferPanelAsync();
    harness.closeEditor();

    // The late yes must start no save: the package keeps its old text.
    answer (true);
    pumpFor (100);
    EXPECT_FALSE (harness.session().isSaving());
    EXPECT_EQ (read (folder / "Dusk.quillmere"), "an older project");
}

TEST (EditorProjectActions, LoadDialogAnswersReachTheSession)
{
    EditorHarness harness;
    auto e = harness.editorView();

    e.projectChosen (juce::File (juce::String (missingSourceProject ("Chosen").string())));
    harness.settle();
    EXPECT_EQ (e.mirror.projectName, "Chosen");
    const auto regions = e.mirror.project.regions;

    // Locating keeps the project; loading starts a new one from the file.
    e.audioChosen (juce::File (juce::String (shortWav().string())), true);
    harness.settle();
    EXPECT_EQ (e.mirror.sourceStatus, SourceStatus::ready);
    EXPECT_EQ (e.mirror.projectName, "Chosen");
    EXPECT_EQ (e.mirror.project.regions, regions);

    // false loads the file as a new project, named after its stem "short" and with a new region
    // id.
    e.audioChosen (juce::File (juce::String (shortWav().string())), false);
    harness.settle();
    EXPECT_EQ (e.mirror.projectName, "short");
    EXPECT_NE (e.mirror.project.regions.front().id, regions.front().id);
}

//==============================================================================
TEST (EditorProjectActions, ThePhonePanelOpensOnceAndClosesFromAPostedMessage)
{
    EditorHarness harness;
    auto e = harness.editorView();

    // A press and release with real mouse events on the chip, rather than onClick, open the panel.
    e.importChip.mouseDown (mouseEvent (e.importChip, { { 5.0f, 5.0f }, kLeft }));
    e.importChip.mouseUp (mouseEvent (e.importChip, { { 5.0f, 5.0f }, kLeft }));
    ASSERT_NE (e.transferPanel, nullptr);
    auto* panel = e.transferPanel.get();
    EXPECT_EQ (panel->getParentComponent(), &e.editor);
    EXPECT_TRUE (panel->isVisible());
    // The panel covers the editor's whole area.
    EXPECT_EQ (panel->getBounds(), e.editor.getLocalBounds());
    // In front of every sibling but the tooltip window, which stays on top of everything.
    for (auto* child : e.editor.getChildren())
    {
        if (child != panel && ! child->isAlwaysOnTop())
        {
            EXPECT_LT (e.editor.getIndexOfChildComponent (child), e.editor.getIndexOfChildComponent (panel));
        }
    }

    // A second open keeps the existing panel instead of making another.
    e.openTransferPanel();
    EXPECT_EQ (e.transferPanel.get(), panel);

    // Escape closes it: the panel asks from inside its own key handler, and goes only when the
    // posted message arrives.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (e.transferPanel.get(), panel);
    ASSERT_TRUE (pumpUntil ([&] { return e.transferPanel == nullptr; }));

    // A second close on its way does not take the panel opened after the first.
    e.openTransferPanel();
    e.closeTransferPanelAsync();
    e.transferPanel.reset();
    e.openTransferPanel();
    auto* third = e.transferPanel.get();
    ASSERT_NE (third, nullptr);
    pumpFor (50);
    EXPECT_EQ (e.transferPanel.get(), third);
}

} // namespace
} // namespace quillmere::plugin::test
