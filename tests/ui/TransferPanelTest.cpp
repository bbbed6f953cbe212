// The "Import from Phone" panel against a real receiver in a private network namespace. The
// test learns the pairing URL only by decoding the panel's picture with zbarimg; curl and
// python's http.client (phone.py) play the phone.
#include "transfer/NetworkNamespace.h"

#include "QrCodeReading.h"
#include "UiTestSupport.h"
#include "WaitFor.h"
#include "plugin/BareProcessor.h"
#include "transfer/Senders.h"

#include "engine/host/EngineHost.h"
#include "plugin/host/HostParameterSet.h"
#include "plugin/session/Session.h"
#include "transfer/ProjectReceiver.h"
#include "transfer/Receiver.h"
#include "ui/Theme.h"
#include "ui/TransferPanel.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

namespace quillmere::plugin
{
namespace
{

using namespace quillmere::transferfixtures;
using namespace quillmere::testnetwork;
using quillmere::test::pumpFor;
using quillmere::test::pumpUntil;

// These texts are compared exactly against the panel's setupError, so any change to the panel's
// wording must be made here too.
const auto kNoNetwork = juce::String::fromUTF8 (
    "This computer isn't connected to a local network. Connect it to Wi-Fi or Ethernet.");
const auto kCannotReceive = juce::String::fromUTF8 (
    "Quillmere couldn't get ready to receive on this network. Try another network, or close and open this again.");
const auto kReceivingLabel = juce::String::fromUTF8 ("Receiving project\u2026");

// Where the code box lies in a panel of 900 × 700.
const juce::Rectangle<int> kCodeBox (334, 175, 232, 232);

// The URL as decoded, together with its four captured query values, all kept as text.
struct Pairing
{
    std::string url, host, port, session, token;
};

// Only a URL in exactly this form parses: v=1, a dotted numeric host, a decimal port, a 32-digit
// hex session and a 64-digit hex token, in that order. Any other decoded text, including an empty
// one, gives nullopt. The regex is static, so it is compiled only once.
std::optional<Pairing> parsePairingUrl (const std::string& url)
{
    static const std::regex form ("tslsync://pair\\?v=1&host=([0-9.]+)&port=([0-9]+)&session=([0-9a-f]{32})&token=([0-9a-f]{64})");
    std::smatch match;
    if (! std::regex_match (url, match, form))
        return std::nullopt;
    return Pairing { url, match[1], match[2], match[3], match[4] };
}

// curl's GET of the session: the HTTP status, or 0 when nothing answered.
int curlStatusOf (const Pairing& pairing)
{
    const auto url = "http://" + pairing.host + ":" + pairing.port + "/v1/session/" + pairing.session;
    // -o /dev/null throws away the body and -w prints only the status code. The token is sent as a
    // Bearer authorization header, and curl's own errors are silenced.
    const auto code = textFrom (curl() + "-o /dev/null -w '%{http_code}' -H " + shellQuoted ("Authorization: Bearer " + pairing.token)
                                + " " + shellQuoted (url) + " 2>/dev/null");
    // When no connection is made, curl prints 000, which atoi turns into 0; an empty output also
    // gives 0.
    return std::atoi (code.c_str());
}

// Lists the entries in the system temp folder whose names begin with "tslsync-"; rfind with
// position 0 tests for that prefix.
std::vector<fs::path> transferFolders()
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator (fs::temp_directory_path()))
        if (entry.path().filename().string().rfind ("tslsync-", 0) == 0)
            found.push_back (entry.path());
    return found;
}

// A plug-in instance as far as the panel needs one.
struct Instrument
{
    // `session` is declared last, so it is constructed after the engine host and parameters that
    // it is given; reordering the fields would hand it unconstructed members.
    explicit Instrument (const fs::path& instanceFolder) : session (engineHost, parameters, instanceFolder) {}

    testing::BareProcessor processor;
    HostParameterSet parameters { processor };
    EngineHost engineHost;
    Session session;
};

class TransferPanelTest : public ::testing::Test
{
protected:
    // Each test gets its own fresh folder. Both environment variables have to be set before the
    // Instrument is built, so that the library and the instance cache land inside that folder.
    void SetUp() override
    {
        ASSERT_TRUE (haveTools ({ "zbarimg", "curl", "python3" }));
        folder = freshFolder();
        // The received-project library and the instance sources of this test alone.
        ::setenv ("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv ("QUILLMERE_INSTANCE_CACHE", (folder / "instance").c_str(), 1);
        instrument = std::make_unique<Instrument> (folder / "instance");
    }

    // The close callback counts into `closes` and the import callback records names in `imported`.
    // The default size of 900 × 700 is the size that the hard-coded rectangles in these tests
    // assume.
    std::unique_ptr<juce::Component> openPanel (int width = 900, int height = 700)
    {
        auto panel = makeTransferPanel (
            instrument->session, [this] { ++closes; }, [this] (const juce::String& name) { imported.push_back (name); });
        panel->setBounds (0, 0, width, height);
        return panel;
    }

    // If the component is not a transfer panel, this records a non-fatal failure and returns an
    // empty view, so the test can carry on.
    static TransferPanelView viewOf (const juce::Component& panel)
    {
        const auto view = transferPanelView (panel);
        EXPECT_TRUE (view.has_value());
        return view.value_or (TransferPanelView {});
    }

    // What zbarimg reads from the panel's picture (over an opaque window), empty when no code.
    std::string decodePanel (juce::Component& panel, float scale = 1.0f)
    {
        // The counter gives each snapshot its own file, so a later decode never reads an older
        // picture.
        const auto file = folder / ("panel-" + std::to_string (++pictures) + ".png");
        return test::qrCodeIn (test::snapshot (panel, scale), file);
    }

    Pairing pairingOf (juce::Component& panel)
    {
        // The code is only decoded once the view reports that it is shown. On failure the caller
        // gets an empty Pairing, whose requests then fail visibly.
        EXPECT_TRUE (pumpUntil ([&] { return viewOf (panel).showsCode; }));
        const auto url = decodePanel (panel);
        const auto pairing = parsePairingUrl (url);
        EXPECT_TRUE (pairing.has_value()) << "decoded: " << url;
        return pairing.value_or (Pairing {});
    }

    // phone.py upload in a thread of its own, so that the test can pump the message loop.
    class Upload
    {
    public:
        // The thread starts inside the constructor. The command is built into the lambda's own
        // capture, and `output` is declared before `worker`, so it already exists when the thread
        // writes to it.
        Upload (const Pairing& pairing, const fs::path& file, const nlohmann::json& request)
            : worker ([this, command = "python3 " + shellQuoted (fs::path (QUILLMERE_TEST_SOURCE_DIR) / "ui" / "phone.py")
                                       + " upload " + shellQuoted (pairing.url) + " " + shellQuoted (file) + " "
                                       + shellQuoted (request.dump())] { output = textFrom (command); })
        {
        }

        ~Upload()
        {
            // Without this join, destroying a joinable std::thread would call std::terminate; the
            // join is needed when answer() was never called.
            if (worker.joinable())
                worker.join();
        }

        nlohmann::json answer()
        {
            // Call this at most once, since joining a thread that has already been joined throws.
            // After the join, `output` holds the script's complete output.
            worker.join();
            // With exceptions turned off, output that is not JSON gives a discarded value instead
            // of throwing, so the checks on it simply fail.
            return nlohmann::json::parse (output, nullptr, false);
        }

    private:
        std::string output;
        std::thread worker;
    };

    fs::path folder;
    std::unique_ptr<Instrument> instrument;
    int closes = 0;
    std::vector<juce::String> imported;
    int pictures = 0;
};

// Searches only the direct children and returns the first with that name, or nullptr when none has
// it.
juce::Component* childNamed (juce::Component& panel, const juce::String& name)
{
    for (auto* child : panel.getChildren())
        if (child->getName() == name)
            return child;
    return nullptr;
}

//==============================================================================
TEST_F (TransferPanelTest, TheCodeIsThePairingUrlAtEveryScale)
{
    auto panel = openPanel();
    // The code appears only after the panel has got its receiver ready, so the test waits for it
    // by pumping the message loop.
    ASSERT_TRUE (pumpUntil ([&] { return viewOf (*panel).showsCode; }));

    // The default route runs over tq1, which the system lists after tq0's two addresses.
    const auto listed = tsl::listLocalInterfaces();
    // The panel puts the 192 address, which carries the default route, first, and then the
    // system's other addresses in their listed order, with that first entry selected.
    ASSERT_EQ (listed.size(), 3u);
    ASSERT_NE (listed.front().address, kOneNineTwoAddress);
    const auto view = viewOf (*panel);
    ASSERT_EQ (view.choices.size(), 3u);
    EXPECT_EQ (view.choices[0].address, kOneNineTwoAddress);
    EXPECT_EQ (view.choices[1].address, listed[0].address);
    EXPECT_EQ (view.choices[2].address, listed[1].address);
    EXPECT_EQ (view.selected, 0);

    std::string first;
    // The same URL must come out at 1×, 1.5× and 2×, so the code cannot depend on the drawing
    // scale.
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto url = decodePanel (*panel, scale);
        const auto pairing = parsePairingUrl (url);
        ASSERT_TRUE (pairing.has_value()) << "decoded: " << url;
        EXPECT_EQ (pairing->host, kOneNineTwoAddress);
        if (first.empty())
            first = url;
        EXPECT_EQ (url, first);

        // Whole physical pixels: inside the white box (clear of its rounded corners) every pixel
        // is pure black or pure white, and the symbol spans at most 208 × scale pixels.
        const auto picture = test::snapshot (*panel, scale);
        // The code box is shrunk by 10 px on each side to clear its rounded corners, scaled,
        // rounded out to whole pixels and then shrunk 1 px more. At 1.5×, (344, 185, 212, 212)
        // becomes x 516..834 and y 277.5..595.5, giving (517, 278, 316, 317).
        const auto inner = (kCodeBox.toFloat().reduced (10.0f) * scale).getSmallestIntegerContainer().reduced (1);
        int stray = 0;
        for (int y = inner.getY(); y < inner.getBottom(); ++y)
            for (int x = inner.getX(); x < inner.getRight(); ++x)
            {
                const auto argb = picture.getPixelAt (x, y).getARGB();
                // Any anti-aliased grey counts as stray, so modules have to fall on whole physical
                // pixels.
                if (argb != 0xFF000000u && argb != 0xFFFFFFFFu)
                    ++stray;
            }
        EXPECT_EQ (stray, 0);

        const auto symbol = test::inkBounds (picture, inner, [] (juce::Colour c) { return c.getARGB() == 0xFF000000u; });
        EXPECT_FALSE (symbol.isEmpty());
        EXPECT_LE (symbol.getWidth(), 208.0f * scale);
        EXPECT_LE (symbol.getHeight(), 208.0f * scale);
    }

    const auto pairing = parsePairingUrl (first);
    ASSERT_TRUE (pairing.has_value());
    // The decoded pairing is live: a GET of the session with its token is answered with 200.
    EXPECT_EQ (curlStatusOf (*pairing), 200);
}

//==============================================================================
TEST_F (TransferPanelTest, FailedTransfersShowWhyOnTheErrorLine)
{
    const auto package = makePackage (folder / "Loop.quillmere", "plain");
    auto panel = openPanel();
    const auto pairing = pairingOf (*panel);

    // The phone's first request: the panel still shows its code and no error.
    EXPECT_EQ (curlStatusOf (pairing), 200);
    // Gives the panel time to react to the request before the check that it still shows no error.
    pumpFor (250);
    EXPECT_TRUE (viewOf (*panel).showsCode);
    EXPECT_TRUE (viewOf (*panel).transferError.isEmpty());

    struct Case
    {
        const char* name;
        nlohmann::json request;
        const char* errorLine;
    };
    // Each request is passed to phone.py as JSON. The receiver's message is placed between the
    // directional isolate marks U+2066 and U+2069 inside the fixed sentence.
    const Case cases[] = {
        { "wrong token", { { "token", std::string (64, 'a') } },
          "The transfer didn't finish: \u2066Invalid pairing token\u2069. Send it again from your phone." },
        { "wrong checksum", { { "sha256", std::string (64, '0') } },
          "The transfer didn't finish: \u2066Checksum mismatch. Please send again\u2069. Send it again from your phone." },
        { "five seconds of silence", { { "stall", 6 } },
          "The transfer didn't finish: \u2066Transfer timed out\u2069. Send it again from your phone." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Upload upload (pairing, package.file, c.request);
        // Pumping keeps the message loop running while the upload thread waits for the receiver's
        // answer.
        EXPECT_TRUE (pumpUntil ([&] { return viewOf (*panel).transferError == c.errorLine; }))
            << "shows: " << viewOf (*panel).transferError;
        const auto answer = upload.answer();
        // value ("status", 0) gives 0 when the answer has no status, so missing output also counts
        // as a failed transfer.
        EXPECT_NE (answer.value ("status", 0), 200) << answer.dump();
        EXPECT_FALSE (viewOf (*panel).busy);
        EXPECT_TRUE (viewOf (*panel).showsCode);
    }
    // No failed transfer closes the panel or imports anything.
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (imported.empty());
}

//==============================================================================
TEST_F (TransferPanelTest, TheErrorLineIsDrawnInTheErrorColour)
{
    // The error line's box in a panel of 900 × 700: the content column from the card's top,
    // below the title, code box, instructions and the network note.
    const juce::Rectangle<int> errorLine (278, 541, 344, 34);
    // A pixel counts as the error colour when it lies within a tolerance of 12 of theme().error.
    const auto errorInk = [] (juce::Colour c) { return test::near (c, theme().error, 12); };
    // Counts the error-coloured pixels anywhere outside the error line's box.
    const auto inkOutside = [&] (const juce::Image& picture) {
        int count = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (! errorLine.contains (x, y) && errorInk (picture.getPixelAt (x, y)))
                    ++count;
        return count;
    };

    const auto package = makePackage (folder / "Loop.quillmere", "plain");
    auto panel = openPanel();
    const auto pairing = pairingOf (*panel);
    const auto before = test::snapshot (*panel);
    EXPECT_TRUE (test::inkBounds (before, before.getBounds(), errorInk).isEmpty());

    Upload upload (pairing, package.file, { { "token", std::string (64, 'a') } });
    ASSERT_TRUE (pumpUntil ([&] { return viewOf (*panel).transferError.isNotEmpty(); }));
    // Joins the upload thread before the picture is taken, so nothing is still in flight.
    upload.answer();

    const auto after = test::snapshot (*panel);
    const auto ink = test::inkBounds (after, errorLine, errorInk);
    EXPECT_GT (ink.getWidth(), 150) << "the line's letters are not in the error colour";
    EXPECT_GT (ink.getHeight(), 6);
    // The error colour is used only within the line, nowhere else on the panel.
    EXPECT_EQ (inkOutside (after), 0);
}

//==============================================================================
TEST_F (TransferPanelTest, AReceivedProjectOpensOnceEvenWhenAlreadyInTheLibrary)
{
    const auto package = makePackage (folder / "Loop.quillmere", "plain");
    const nlohmann::json artifact = { { "artifact_id", "7c0e8d52-3b1a-4f6e-9d2c-5a4b3c2d1e0f" },
                                      { "display_name", "Loop.QUILLMERE" } };
    auto panel = openPanel();
    const auto pairing = pairingOf (*panel);

    {
        // The extra fields ask phone.py for a slow, chunked body, so that progress can be seen
        // part of the way through.
        auto slow = artifact;
        slow["chunks"] = 3;
        slow["pause"] = 1.5;
        Upload upload (pairing, package.file, slow);

        // While the body arrives the progress veils the code: no module shows pure black.
        ASSERT_TRUE (pumpUntil ([&] { const auto v = viewOf (*panel); return v.busy && v.progress > 0.0; }));
        const auto early = viewOf (*panel);
        EXPECT_EQ (early.progressLabel, kReceivingLabel);
        EXPECT_TRUE (early.transferError.isEmpty());
        EXPECT_LT (early.progress, 1.0);
        const auto picture = test::snapshot (*panel);
        // Pure black appears only in the code's modules, so finding none inside the box shows the
        // code is veiled.
        EXPECT_TRUE (test::inkBounds (picture, kCodeBox.reduced (10), [] (juce::Colour c) { return c.getARGB() == 0xFF000000u; })
                         .isEmpty());

        // Finishing the import is also accepted, in case the rest of the body arrives between two
        // polls; otherwise the wait could miss a later progress value.
        ASSERT_TRUE (pumpUntil ([&] { const auto v = viewOf (*panel); return ! imported.empty() || (v.busy && v.progress > early.progress); }));
        EXPECT_LE (viewOf (*panel).progress, 1.0);

        ASSERT_TRUE (pumpUntil ([&] { return ! imported.empty(); }));
        const auto answer = upload.answer();
        EXPECT_EQ (answer.value ("status", 0), 200) << answer.dump();
        EXPECT_EQ (answer["body"].value ("status", ""), "imported");
    }

    ASSERT_EQ (imported.size(), 1u);
    EXPECT_EQ (imported[0], "Loop");
    ASSERT_TRUE (pumpUntil ([&] { return ! instrument->session.isBusy(); }));
    EXPECT_EQ (instrument->session.snapshot().projectName, "Loop");
    // The copy lives under XDG_DATA_HOME, as set in SetUp, in a folder named after the
    // artifact_id. The imported name "Loop" is the display name without its extension.
    EXPECT_TRUE (fs::is_regular_file (folder / "data" / "Tessalune Audio" / "Quillmere" / "Received Projects"
                                      / artifact["artifact_id"].get<std::string>() / "project.quillmere"));

    // Once opened the panel only waits to be closed: another arrival changes nothing.
    const auto settled = viewOf (*panel);
    // The revision is noted here so that a second opening of the project would show up as an
    // increase.
    const auto revision = instrument->session.snapshot().revision;
    {
        Upload again (pairing, package.file, artifact);
        // The receiver reports the repeat as a duplicate, and the open panel neither imports it
        // nor changes its view.
        EXPECT_EQ (again.answer()["body"].value ("status", ""), "duplicate");
    }
    pumpFor (400);
    const auto later = viewOf (*panel);
    EXPECT_EQ (imported.size(), 1u);
    EXPECT_EQ (later.transferError, settled.transferError);
    EXPECT_EQ (later.busy, settled.busy);
    EXPECT_EQ (later.progress, settled.progress);
    EXPECT_EQ (later.showsCode, settled.showsCode);
    EXPECT_EQ (instrument->session.snapshot().revision, revision);

    // The same package through a new panel is a duplicate, and still opens the library's copy.
    panel.reset();
    auto second = openPanel();
    const auto secondPairing = pairingOf (*second);
    Upload duplicate (secondPairing, package.file, artifact);
    ASSERT_TRUE (pumpUntil ([&] { return imported.size() == 2; }));
    EXPECT_EQ (imported[1], "Loop");
    EXPECT_EQ (duplicate.answer()["body"].value ("status", ""), "duplicate");
    ASSERT_TRUE (pumpUntil ([&] { return ! instrument->session.isBusy(); }));
    // A higher revision shows the library's copy was opened again, even though the receiver
    // reported a duplicate.
    EXPECT_GT (instrument->session.snapshot().revision, revision);
    EXPECT_EQ (instrument->session.snapshot().projectName, "Loop");
}

//==============================================================================
TEST_F (TransferPanelTest, WithoutANetworkItWaitsForOne)
{
    // Taking both links down leaves no local address for the panel to offer.
    ASSERT_TRUE (run ("ip link set tq0 down && ip link set tq1 down"));
    auto panel = openPanel();
    // The error is already set when the panel is made, before any message pumping.
    EXPECT_EQ (viewOf (*panel).setupError, kNoNetwork);
    EXPECT_FALSE (viewOf (*panel).showsCode);
    EXPECT_TRUE (viewOf (*panel).choices.empty());
    pumpFor (250);
    EXPECT_EQ (decodePanel (*panel), "");
    EXPECT_EQ (viewOf (*panel).setupError, kNoNetwork);

    // Bringing one link back is enough: the same panel notices and shows a code without being
    // reopened.
    ASSERT_TRUE (run ("ip link set tq1 up"));
    const auto pairing = pairingOf (*panel);
    EXPECT_EQ (pairing.host, kOneNineTwoAddress);
    EXPECT_TRUE (viewOf (*panel).setupError.isEmpty());
    EXPECT_EQ (curlStatusOf (pairing), 200);
}

TEST_F (TransferPanelTest, ASessionHeldOnAnotherInterfaceLeavesOnlyThatOneUsable)
{
    const auto receiver = tsl::Receiver::shared();
    // This session holds the receiver on the 10 address, so the panel cannot get ready on the
    // first choice it tries.
    const auto held = receiver->startSession (kTenAddress, { ProjectReceiver (juce::File ((folder / "held").string())).adapter() }, 300);

    auto panel = openPanel();
    EXPECT_EQ (viewOf (*panel).setupError, kCannotReceive);
    EXPECT_FALSE (viewOf (*panel).showsCode);
    EXPECT_EQ (decodePanel (*panel), "");

    // "Try another network": the one the other session listens on works.
    const auto choices = viewOf (*panel).choices;
    ASSERT_EQ (choices.size(), 3u);
    ASSERT_EQ (choices[1].address, kTenAddress);
    // Menu items are numbered from 1, with 0 meaning the menu was dismissed, so item 2 selects
    // index 1.
    chooseTransferNetwork (*panel, 2);
    EXPECT_EQ (viewOf (*panel).selected, 1);
    const auto pairing = pairingOf (*panel);
    EXPECT_EQ (pairing.host, kTenAddress);
    EXPECT_EQ (curlStatusOf (pairing), 200);
    // Ends the held session so that it does not carry over into later tests.
    tsl::Receiver::cancelSession (held);
}

TEST_F (TransferPanelTest, ChoosingAnotherNetworkReplacesTheCode)
{
    const auto package = makePackage (folder / "Loop.quillmere", "plain");
    auto panel = openPanel();
    const auto old = pairingOf (*panel);
    ASSERT_EQ (old.host, kOneNineTwoAddress);

    {
        // The wrong token leaves an error on the panel, which switching networks must clear.
        Upload refused (old, package.file, { { "token", std::string (64, 'a') } });
        ASSERT_TRUE (pumpUntil ([&] { return viewOf (*panel).transferError.isNotEmpty(); }));
    }

    // A dismissed menu changes nothing.
    chooseTransferNetwork (*panel, 0);
    EXPECT_EQ (viewOf (*panel).selected, 0);
    EXPECT_TRUE (viewOf (*panel).transferError.isNotEmpty());

    const auto choices = viewOf (*panel).choices;
    ASSERT_EQ (choices.size(), 3u);
    // Item 3 selects index 2, the third address.
    chooseTransferNetwork (*panel, 3);
    EXPECT_EQ (viewOf (*panel).selected, 2);
    EXPECT_TRUE (viewOf (*panel).transferError.isEmpty());
    EXPECT_TRUE (viewOf (*panel).setupError.isEmpty()) << viewOf (*panel).setupError;

    const auto now = pairingOf (*panel);
    EXPECT_EQ (now.host, choices[2].address);
    // Switching networks starts a new session with a new pairing rather than moving the old one.
    EXPECT_NE (now.session, old.session);
    EXPECT_EQ (curlStatusOf (now), 200);
    // Nothing answers for the old pairing any more: the listener moved to the new address.
    EXPECT_EQ (curlStatusOf (old), 0);
}

//==============================================================================
TEST_F (TransferPanelTest, EscapeClosesAndEndsThePairingButShiftEscapeDoesNot)
{
    // A session of the test's own on the same address keeps the listener open, so the old
    // pairing's GET is answered (410) instead of refused.
    const auto receiver = tsl::Receiver::shared();
    // Started before the panel, on the address that the panel picks first.
    const auto keeper = receiver->startSession (kOneNineTwoAddress, { ProjectReceiver (juce::File ((folder / "held").string())).adapter() }, 300);

    auto panel = openPanel();
    const auto pairing = pairingOf (*panel);

    // keyPressed returns false for Shift+Escape and Ctrl+W, so those keys pass on, and the pairing
    // stays live.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('w', juce::ModifierKeys::ctrlModifier, 'w')));
    EXPECT_EQ (closes, 0);
    EXPECT_EQ (curlStatusOf (pairing), 200);

    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    // Escape closes the panel once and ends its session; the kept listener then answers the old
    // pairing with 410.
    EXPECT_EQ (curlStatusOf (pairing), 410);
    tsl::Receiver::cancelSession (keeper);
}

TEST_F (TransferPanelTest, ClicksOutsideTheCardClose)
{
    auto panel = openPanel();
    // The card at 900 × 700 spans (250, 107) to (650, 593).
    struct Case
    {
        juce::Point<float> at;
        int closes;
    };
    // Points just inside the card's edges (251, and 649 / 592) leave it open; points just outside
    // (249, or y 100) and far off close it.
    const Case cases[] = {
        { { 450.0f, 350.0f }, 0 }, { { 251.0f, 300.0f }, 0 }, { { 649.0f, 592.0f }, 0 },
        { { 249.0f, 300.0f }, 1 }, { { 450.0f, 100.0f }, 1 }, { { 10.0f, 690.0f }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        closes = 0;
        // The click is delivered straight to the panel's mouseDown, so it is tested without a real
        // window.
        panel->mouseDown (test::mouseEvent (*panel, { c.at, test::kLeft }));
        EXPECT_EQ (closes, c.closes);
    }

    // The Close button closes through a click of its own.
    auto* close = childNamed (*panel, "Close");
    ASSERT_NE (close, nullptr);
    closes = 0;
    const test::Mouse click { { 15.0f, 15.0f }, test::kLeft };
    // The calls go through juce::Component so that the child's own overrides run; the button
    // closes only after both down and up.
    static_cast<juce::Component&> (*close).mouseDown (test::mouseEvent (*close, click));
    static_cast<juce::Component&> (*close).mouseUp (test::mouseEvent (*close, click));
    EXPECT_EQ (closes, 1);
}

TEST_F (TransferPanelTest, CardAndButtonsAreLaidOutFromTheCentre)
{
    auto panel = openPanel();
    struct Case
    {
        int width, height;
        juce::Rectangle<int> close, network;
    };
    // The card is centred and 400 × 486. Close sits 44 px in from its right edge and 14 px below
    // its top, and Network sits 34 px to the left of Close. At 300 × 200 the card spans x −50..350
    // and starts at y −143, so Close is at (306, −129).
    const Case cases[] = {
        { 900, 700, { 606, 121, 30, 30 }, { 572, 121, 30, 30 } },
        { 300, 200, { 306, -129, 30, 30 }, { 272, -129, 30, 30 } },
        { 401, 487, { 356, 14, 30, 30 }, { 322, 14, 30, 30 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // setSize lays out the children again, so the bounds are read afresh for each size.
        panel->setSize (c.width, c.height);
        auto* close = childNamed (*panel, "Close");
        auto* network = childNamed (*panel, "Network");
        ASSERT_NE (close, nullptr);
        ASSERT_NE (network, nullptr);
        EXPECT_EQ (close->getBounds(), c.close);
        EXPECT_EQ (network->getBounds(), c.network);
        EXPECT_TRUE (close->isVisible());
        EXPECT_TRUE (network->isVisible());
        // A dynamic_cast to a reference throws if the button is not a TooltipClient, which fails
        // the test.
        EXPECT_EQ (dynamic_cast<juce::TooltipClient&> (*close).getTooltip(), "Close");
        EXPECT_EQ (dynamic_cast<juce::TooltipClient&> (*network).getTooltip(), "Network");
        // Painting a panel smaller than its card must not fail.
        EXPECT_TRUE (test::snapshot (*panel).isValid());
    }
}

TEST_F (TransferPanelTest, TheCloseCrossIsSolidWhereItsBarsMeet)
{
    auto panel = openPanel();
    auto* close = childNamed (*panel, "Close");
    ASSERT_NE (close, nullptr);
    for (const float scale : { 1.0f, 2.0f })
    {
        // A snapshot of the button alone, at 1× and at 2×.
        const auto picture = close->createComponentSnapshot (close->getLocalBounds(), true, scale);
        const auto centre = picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2);
        // The centre pixel, where the two bars cross, must be more than half opaque.
        EXPECT_GT (centre.getAlpha(), 0x80) << "scale " << scale;
    }
}

//==============================================================================
TEST_F (TransferPanelTest, DestroyingTheLastPanelStopsTheReceiver)
{
    auto panel = openPanel();
    const auto pairing = pairingOf (*panel);
    EXPECT_EQ (curlStatusOf (pairing), 200);
    // While a panel is open, exactly one transfer folder exists in the temp directory.
    EXPECT_EQ (transferFolders().size(), 1u);

    panel.reset();

    const auto url = "http://" + pairing.host + ":" + pairing.port + "/v1/session/" + pairing.session;
    // curl's exit code 7: the connection was refused.
    EXPECT_EQ (std::system ((curl() + "-o /dev/null " + shellQuoted (url) + " 2>/dev/null; test $? -eq 7").c_str()), 0);
    // Destroying the last panel also removes the temp folder, and does not count as a close.
    EXPECT_TRUE (transferFolders().empty());
    EXPECT_EQ (closes, 0);
}

} // namespace
} // namespace quillmere::plugin
