// The main of a network test program: before any thread starts, the process moves into a
// network namespace of its own, so that nothing it sends leaves the machine and the
// interfaces are known: lo, and two veth pairs carrying 10.77.0.1/24 and 172.20.77.1/24
// (tq0), 192.168.77.1/24 (tq1, the default route) and 203.0.113.5/32 (tq1p, a public
// address used only as a client's source). IPv6 is off. Every child (curl, python3) inherits
// the namespace. CTest runs each test in its own process, so each test has its own namespace
// and its own TMPDIR (the receiver's transfer folder goes there).
//
// As root a failed setup fails the test. Without root an unprivileged user namespace is
// tried; when none can be made the program exits 77, which CTest reports as skipped.
#pragma once

#include "transfer/LocalInterfaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace quillmere::testnetwork
{

inline constexpr const char* kTenAddress = "10.77.0.1";
inline constexpr const char* kOneSevenTwoAddress = "172.20.77.1";
inline constexpr const char* kOneNineTwoAddress = "192.168.77.1";
inline constexpr const char* kPublicSource = "203.0.113.5";

inline bool writeProcFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path);
    out << text;
    out.flush();
    return static_cast<bool> (out);
}

enum class Setup
{
    ready,
    skipped,
    failed,
};

inline Setup enterTestNetwork()
{
    const bool root = ::geteuid() == 0;

    if (root)
    {
        if (::unshare (CLONE_NEWNET) != 0)
        {
            std::perror ("unshare (CLONE_NEWNET)");
            return Setup::failed;
        }
    }
    else
    {
        const auto uid = ::getuid();
        const auto gid = ::getgid();
        if (::unshare (CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return Setup::skipped;
        if (! writeProcFile ("/proc/self/setgroups", "deny")
            || ! writeProcFile ("/proc/self/uid_map", "0 " + std::to_string (uid) + " 1")
            || ! writeProcFile ("/proc/self/gid_map", "0 " + std::to_string (gid) + " 1"))
            return Setup::skipped;
    }

    const char* commands[] = {
        "ip link set lo up",
        "ip link add tq0 type veth peer name tq0p",
        "ip link add tq1 type veth peer name tq1p",
        "ip addr add 10.77.0.1/24 dev tq0",
        "ip addr add 172.20.77.1/24 dev tq0",
        "ip addr add 192.168.77.1/24 dev tq1",
        "ip addr add 203.0.113.5/32 dev tq1p",
        "ip link set tq0 up",
        "ip link set tq0p up",
        "ip link set tq1 up",
        "ip link set tq1p up",
        "ip route add default dev tq1",
    };

    // IPv6 off before the links come up: the tests speak IPv4 only.
    if (! writeProcFile ("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1")
        || ! writeProcFile ("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1"))
    {
        std::fprintf (stderr, "could not switch IPv6 off in the test namespace\n");
        return root ? Setup::failed : Setup::skipped;
    }

    for (const auto* command : commands)
    {
        if (std::system ((std::string (command) + " 2>&1").c_str()) != 0)
        {
            std::fprintf (stderr, "test network setup failed: %s\n", command);
            return root ? Setup::failed : Setup::skipped;
        }
    }

    // A veth pair reports its carrier a moment after both ends are up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (tsl::listLocalInterfaces().size() < 3)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf (stderr, "the test interfaces never came up\n");
            return root ? Setup::failed : Setup::skipped;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return Setup::ready;
}

// A temporary folder of this process's own, removed at exit.
inline void useFreshTemporaryFolder()
{
    static std::string folder;
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-transfer-test-XXXXXX").string();
    if (::mkdtemp (pattern.data()) == nullptr)
        return;
    folder = pattern;
    ::setenv ("TMPDIR", folder.c_str(), 1);
    std::atexit ([] { std::error_code ignored; std::filesystem::remove_all (folder, ignored); });
}

} // namespace quillmere::testnetwork

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // CTest asks for the list of tests when it discovers them; that needs no network.
    if (! GTEST_FLAG_GET (list_tests))
    {
        switch (quillmere::testnetwork::enterTestNetwork())
        {
            case quillmere::testnetwork::Setup::ready:
                break;
            case quillmere::testnetwork::Setup::skipped:
                std::printf ("skipped: the transfer network tests need a network namespace (run as root)\n");
                return 77;
            case quillmere::testnetwork::Setup::failed:
                std::printf ("the test network namespace could not be set up\n");
                return 1;
        }
        quillmere::testnetwork::useFreshTemporaryFolder();
    }

    return RUN_ALL_TESTS();
}
