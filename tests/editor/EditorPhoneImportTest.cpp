// IMPORT FROM PHONE end to end, in a private network namespace: the window opens the panel,
// python (phone.py) sends a project to the pairing URL that zbarimg reads off the panel's
// picture, and the window closes the panel from a posted message, opens the project and
// says so in a toast.
#include "transfer/NetworkNamespace.h"

#include "EditorFixture.h"
#include "ui/QrCodeReading.h"
#include "transfer/TransferFixtures.h"

#include "ui/Theme.h"
#include "ui/TransferPanel.h"

#include <thread>

namespace quillmere::plugin::test
{
namespace
{

using namespace quillmere::transferfixtures;

// The pairing URL the panel shows, as a phone's camera reads it.
std::string pairingUrlOf (juce::Component& panel)
{
    return qrCodeIn (snapshot (panel), testHome() / "panel.png");
}

TEST (EditorPhoneImport, AReceivedProjectOpensWithAToastAndThePanelCloses)
{
    EditorHarness harness;
    auto e = harness.editorView();
    fs::create_directories (testHome() / "phone");
    const auto package = makePackage (testHome() / "phone" / "Loop.quillmere", "plain");

    e.importChip.onClick();
    ASSERT_NE (e.transferPanel, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return transferPanelView (*e.transferPanel).value_or (TransferPanelView {}).showsCode; }));
    const auto url = pairingUrlOf (*e.transferPanel);
    ASSERT_EQ (url.rfind ("tslsync://pair?", 0), 0u) << url;

    const nlohmann::json request = { { "artifact_id", "6b1f0c2e-4d3a-4e8b-9c7d-2a1b0c9d8e7f" },
                                     { "display_name", "Loop.quillmere" } };
    std::string answer;
    std::thread phone ([&] {
        answer = textFrom ("python3 " + shellQuoted (fs::path (QUILLMERE_TEST_SOURCE_DIR) / "ui" / "phone.py") + " upload "
                           + shellQuoted (url) + " " + shellQuoted (package.file) + " " + shellQuoted (request.dump()));
    });

    const bool toasted = pumpUntil ([&] { return e.toastText.isNotEmpty(); });
    phone.join();
    ASSERT_TRUE (toasted) << answer;
    EXPECT_EQ (e.toastText, juce::String::fromUTF8 ("Imported \u201c\u2066Loop\u2069\u201d from your phone"));

    ASSERT_TRUE (pumpUntil ([&] { return e.transferPanel == nullptr; }));
    harness.settle();
    EXPECT_EQ (e.mirror.projectName, "Loop");
    EXPECT_EQ (e.mirror.sourceStatus, SourceStatus::missing); // a package with no audio in it
}

} // namespace
} // namespace quillmere::plugin::test
