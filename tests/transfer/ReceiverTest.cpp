// The receiver's pairing sessions and listener, in a private network namespace with three
// private addresses on two interfaces.
#include "NetworkNamespace.h"
#include "Senders.h"

#include "transfer/TransferError.h"

#include <regex>

namespace
{

using namespace quillmere::transferfixtures;
using namespace quillmere::testnetwork;

// A fresh folder each call, so sessions never share a library. The "Library" child is named but
// not created here.
std::vector<tsl::Adapter> oneAdapter()
{
    return { quillmere::plugin::ProjectReceiver (juce::File (juce::String (freshFolder().string())).getChildFile ("Library")).adapter() };
}

// Returns the tsl::Error message, or an empty string when the session starts. A started session is
// discarded at once. Any other exception escapes and fails the test.
std::string startFailure (tsl::Receiver& receiver, const std::string& address, std::vector<tsl::Adapter> adapters, int seconds)
{
    try
    {
        receiver.startSession (address, std::move (adapters), seconds);
    }
    catch (const tsl::Error& error)
    {
        return error.what();
    }
    return {};
}

TEST (Receiver, listsExactlyThePrivateAddressesOfUpEthernetInterfaces)
{
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& entry : tsl::listLocalInterfaces())
        listed.emplace_back (entry.name, entry.address);

    // lo is up but no Ethernet; 203.0.113.5 is public; the order is the system's.
    const std::vector<std::pair<std::string, std::string>> expected { { "tq0", kTenAddress },
                                                                      { "tq0", kOneSevenTwoAddress },
                                                                      { "tq1", kOneNineTwoAddress } };
    EXPECT_EQ (listed, expected);
}

TEST (Receiver, startSessionChecksInOrder)
{
    auto receiver = tsl::Receiver::shared();
    struct Case
    {
        std::string address;
        bool withAdapter;
        int seconds;
        std::string expected;
    };
    const Case cases[] = {
        { "10.0.0.05", true, 300, "Select a private local-network interface" },
        { "8.8.8.8", true, 300, "Select a private local-network interface" },
        { kPublicSource, true, 300, "Select a private local-network interface" },
        { "10.77.0.2", true, 300, "Local interface is no longer available" }, // no interface carries it
        { "10.0.0.05", false, 0, "Select a private local-network interface" }, // the first check wins
        { kTenAddress, true, 0, "Invalid session configuration" },
        { kTenAddress, true, 601, "Invalid session configuration" },
        { kTenAddress, false, 300, "Invalid session configuration" },
        { kTenAddress, true, 600, "" },
        { kTenAddress, true, 1, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (startFailure (*receiver, c.address, c.withAdapter ? oneAdapter() : std::vector<tsl::Adapter> {}, c.seconds), c.expected)
            << c.address << " for " << c.seconds << " s";
}

TEST (Receiver, anInterfaceWhoseLinkIsDownIsNoLongerAvailable)
{
    // Taking this link down leaves only tq1's address listed. The wait allows the system time to
    // report the change.
    ASSERT_TRUE (run ("ip link set tq0p down"));
    ASSERT_TRUE (waitUntil ([] { return tsl::listLocalInterfaces().size() == 1; }));

    auto receiver = tsl::Receiver::shared();
    EXPECT_EQ (startFailure (*receiver, kTenAddress, oneAdapter(), 300), "Local interface is no longer available");
    EXPECT_EQ (startFailure (*receiver, kOneNineTwoAddress, oneAdapter(), 300), "");
}

// Parses host, port, session and token out of the pairing URL alone, then reaches the session with
// exactly those values.
TEST (Receiver, pairingUrlNamesThePortCurlReaches)
{
    auto receiver = tsl::Receiver::shared();
    const auto session = receiver->startSession (kOneNineTwoAddress, oneAdapter(), 300);

    // The host is the interface's own address, the session id is 32 hex digits, and the token is
    // 64.
    const std::regex form (R"(^tslsync://pair\?v=1&host=192\.168\.77\.1&port=([0-9]+)&session=([0-9a-f]{32})&token=([0-9a-f]{64})$)");
    std::smatch match;
    const auto url = session->pairingUrl();
    ASSERT_TRUE (std::regex_match (url, match, form)) << url;
    EXPECT_EQ (std::stoi (match[1].str()), receiver->listeningPort());
    EXPECT_EQ (match[2].str(), session->id);
    EXPECT_EQ (match[3].str(), session->token);

    const auto answer = curlGet ("http://192.168.77.1:" + match[1].str() + "/v1/session/" + match[2].str(), "Bearer " + match[3].str());
    EXPECT_EQ (answer.status, 200) << answer.raw;
    EXPECT_EQ (session->snapshot().status, "Sender connected. Ready to receive.");
}

// Sixteen live sessions are allowed. Cancelling one ends it at once, but its slot frees only when
// the receiver's thread drops it.
TEST (Receiver, theSeventeenthLiveSessionIsRefusedUntilOneIsDropped)
{
    auto receiver = tsl::Receiver::shared();
    std::vector<std::shared_ptr<tsl::Session>> sessions;
    for (int i = 0; i < 16; ++i)
        sessions.push_back (receiver->startSession (kTenAddress, oneAdapter(), 300));

    EXPECT_EQ (startFailure (*receiver, kTenAddress, oneAdapter(), 300), "Too many Receive sessions");

    tsl::Receiver::cancelSession (sessions.front());
    tsl::Receiver::cancelSession (nullptr); // ignored
    EXPECT_TRUE (sessions.front()->snapshot().ended);
    EXPECT_EQ (sessions.front()->snapshot().status, "Receive cancelled");

    // The thread drops the cancelled session within a pass of its loop.
    EXPECT_TRUE (waitUntil ([&] { return startFailure (*receiver, kTenAddress, oneAdapter(), 300).empty(); }));
}

// The listener serves one interface at a time. Once the last session is cancelled, it closes (port
// 0), and a session on another interface opens a new one.
TEST (Receiver, aSecondInterfaceWaitsUntilTheFirstIsCancelled)
{
    auto receiver = tsl::Receiver::shared();
    const auto first = receiver->startSession (kTenAddress, oneAdapter(), 300);
    const auto firstPort = receiver->listeningPort();
    ASSERT_GT (firstPort, 0);

    EXPECT_EQ (startFailure (*receiver, kOneSevenTwoAddress, oneAdapter(), 300),
               "Another instance is receiving on a different interface. Cancel it first.");

    tsl::Receiver::cancelSession (first);
    ASSERT_TRUE (waitUntil ([&] { return receiver->listeningPort() == 0; })) << "the listener stays open without sessions";
    // The cancelled session's address no longer answers 200.
    EXPECT_NE (curlGet (*first).status, 200);

    const auto second = receiver->startSession (kOneSevenTwoAddress, oneAdapter(), 300);
    EXPECT_GT (second->port, 0);
    EXPECT_EQ (second->port, receiver->listeningPort());
    EXPECT_EQ (curlGet (*second).status, 200);
}

TEST (Receiver, anExpiredSessionEndsAtOnceAndClosesTheListener)
{
    auto receiver = tsl::Receiver::shared();
    // The shortest allowed lifetime, 1 second.
    const auto session = receiver->startSession (kTenAddress, oneAdapter(), 1);
    EXPECT_FALSE (session->snapshot().ended);

    // 50 ms past the lifetime: the snapshot must report the end with no help from the thread,
    // while the listener is only awaited afterwards.
    std::this_thread::sleep_for (std::chrono::milliseconds (1'050));
    const auto status = session->snapshot();
    EXPECT_TRUE (status.ended);
    EXPECT_EQ (status.status, "Pairing expired. Start Receive again.");
    EXPECT_TRUE (waitUntil ([&] { return receiver->listeningPort() == 0; }));
}

TEST (Receiver, aClientWithAPublicAddressGetsNoReply)
{
    auto receiver = tsl::Receiver::shared();
    const auto session = receiver->startSession (kTenAddress, oneAdapter(), 300);

    const auto answer = rawSend (*session, { { "source", kPublicSource },
                                             { "head", headFor (*session, "GET /v1/session/" + session->id + " HTTP/1.1",
                                                                "Authorization: Bearer " + session->token + "\r\n") },
                                             { "steps", { { "head" } } } });
    // The "?" default tells a missing key apart from an empty reply: an empty raw_head means not a
    // byte came back.
    EXPECT_EQ (answer.value ("raw_head", std::string ("?")), "") << answer.dump();
    // The refused peer did not count as a connected sender.
    EXPECT_EQ (session->snapshot().status, "Waiting for sender...");

    // A private sender right after is served.
    EXPECT_EQ (curlGet (*session).status, 200);
}

TEST (Receiver, destroyingTheReceiverUnderAHangingSenderEndsItsRequest)
{
    auto receiver = tsl::Receiver::shared();
    const auto session = receiver->startSession (kTenAddress, oneAdapter(), 300);
    const auto transferFolder = receiver->incomingFolder();
    ASSERT_TRUE (transferFolder.isDirectory());
    // Masking with perms::all drops set-id and sticky bits, so only the owner's full access (0700)
    // is compared.
    EXPECT_EQ (std::filesystem::status (transferFolder.getFullPathName().toStdString()).permissions() & std::filesystem::perms::all,
               std::filesystem::perms::owner_all);

    // A sender that sends half a head and then nothing.
    std::string output;
    std::thread sender ([&]
    {
        output = textFrom (tool() + " send "
                           + shellQuoted (nlohmann::json ({ { "host", kTenAddress },
                                                            { "port", session->port },
                                                            { "head", "GET /v1/session/" + session->id + " HTTP/1.1\r\nHost: x\r\n" },
                                                            { "steps", { { "head" } } } })
                                              .dump()));
    });
    // Accepted, so the receiver's thread is inside the request: the connection is established
    // and the listener has no connection left waiting (a listener's Recv-Q is that queue).
    const auto port = std::to_string (session->port);
    ASSERT_TRUE (waitUntil ([&] {
        // An established connection on the port, plus a listening socket whose first field (its
        // Recv-Q) prints as "0", means nothing is left waiting to be accepted.
        return ! textFrom ("ss -Htn state established '( sport = :" + port + " )'").empty()
            && textFrom ("ss -Htn state listening '( sport = :" + port + " )' | awk '{ printf \"%s\", $1 }'") == "0";
    })) << "the receiver never accepted the connection";

    receiver.reset(); // the last holder: stops the thread, which is inside the request
    sender.join();

    // Destroying the receiver removes its incoming folder.
    EXPECT_FALSE (transferFolder.exists());
    const auto answer = nlohmann::json::parse (output, nullptr, false);
    ASSERT_FALSE (answer.is_discarded()) << output;
    EXPECT_EQ (answer.value ("status", 0), 410) << output;
    EXPECT_EQ (answer["body"].value ("error", std::string()), "Receiver closed");
    EXPECT_TRUE (session->snapshot().ended);
    // A new receiver can still be made after the last one was destroyed mid-request.
    EXPECT_NE (tsl::Receiver::shared(), nullptr); // a new one can be made after
}

} // namespace
