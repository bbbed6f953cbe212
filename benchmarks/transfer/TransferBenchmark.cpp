// What a received project costs the receiver thread: hashing the incoming file and the whole
// import (hash, every ZIP entry checked, the package opened, the copy filed and flushed); and
// how long closing the transfer panel (which releases the receiver) takes during an import.
#include "transfer/LocalInterfaces.h"
#include "transfer/ProjectReceiver.h"
#include "transfer/RandomHex.h"
#include "transfer/Receiver.h"
#include "transfer/TransferChecks.h"

#include "plugin/project/Sha256.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <thread>

namespace
{

namespace fs = std::filesystem;

constexpr std::int64_t kPackageBytes = 64 * 1'048'576;

fs::path workFolder()
{
    static const fs::path folder = [] {
        const auto path = fs::temp_directory_path() / "quillmere-transfer-benchmark";
        fs::remove_all (path);
        fs::create_directories (path);
        return path;
    }();
    return folder;
}

// A stored package made with python3's zipfile, as the phone's would be.
fs::path makePackage (const std::string& name, std::int64_t bytes)
{
    const auto path = workFolder() / name;
    const auto script = "import io, json, os, zipfile\n"
                        "audio = os.urandom(" + std::to_string (bytes - 200) + ")\n"
                        "with zipfile.ZipFile('" + path.string() + "', 'w') as z:\n"
                        "    z.writestr('project.json', json.dumps({'projectVersion': 1, 'state': {}, 'sourceAudio': 'Audio/Take.wav'}))\n"
                        "    z.writestr('Audio/Take.wav', audio)\n";
    std::ofstream (workFolder() / "make.py") << script;
    if (std::system (("python3 " + (workFolder() / "make.py").string()).c_str()) != 0)
        std::abort();
    return path;
}

fs::path package()
{
    static const fs::path file = makePackage ("big.quillmere", kPackageBytes);
    return file;
}

void sha256FileOf64MiB (benchmark::State& state)
{
    const auto file = package();
    for (auto _ : state)
        benchmark::DoNotOptimize (tsl::sha256File (file));
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (fs::file_size (file)));
}
BENCHMARK (sha256FileOf64MiB)->Unit (benchmark::kMillisecond);

void importProjectOf64MiB (benchmark::State& state)
{
    const auto file = package();
    tsl::Manifest manifest;
    manifest.artifactType = "quillmere.project.v1";
    manifest.size = static_cast<std::int64_t> (fs::file_size (file));
    manifest.sha256 = *quillmere::plugin::sha256OfFile (file);

    const auto library = juce::File (juce::String ((workFolder() / "Library").string()));
    for (auto _ : state)
    {
        manifest.artifactId = "3f2a6c1e-8b4d-4e5f-9a0b-" + tsl::randomHex (6);
        benchmark::DoNotOptimize (quillmere::plugin::ProjectReceiver::importProject (library, juce::File (juce::String (file.string())), manifest));
        state.PauseTiming();
        library.getChildFile (manifest.artifactId).deleteRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed (state.iterations() * manifest.size);
}
BENCHMARK (importProjectOf64MiB)->Unit (benchmark::kMillisecond);

// A network namespace of this process's own with one private address, 10.77.0.1, on an up
// veth pair: a receiver can listen there and curl can send to it. False when it cannot be made
// (the benchmark needs root).
bool enterPrivateNetwork()
{
    static const bool ready = [] {
        if (::unshare (CLONE_NEWNET) != 0)
            return false;
        const char* commands[] = { "ip link set lo up", "ip link add tqb0 type veth peer name tqb0p",
                                   "ip addr add 10.77.0.1/24 dev tqb0", "ip link set tqb0 up", "ip link set tqb0p up" };
        for (const auto* command : commands)
            if (std::system (command) != 0)
                return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (tsl::listLocalInterfaces().empty())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return true;
    }();
    return ready;
}

// Closing the panel cancels its session and releases the process's receiver, whose
// destruction waits for the receiver thread: this is the time the host's window waits when
// the panel closes while a 256 MiB package is being imported.
void destroyReceiverDuringAnImportOf256MiB (benchmark::State& state)
{
    if (! enterPrivateNetwork())
    {
        state.SkipWithError ("needs root for a network namespace");
        return;
    }

    static const auto file = makePackage ("huge.quillmere", 256 * 1'048'576);
    const auto size = static_cast<std::int64_t> (fs::file_size (file));
    tsl::Manifest manifest;
    manifest.artifactId = "3f2a6c1e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";
    manifest.artifactType = "quillmere.project.v1";
    manifest.size = size;
    manifest.sha256 = *quillmere::plugin::sha256OfFile (file);
    const auto manifestHeader = juce::Base64::toBase64 (manifest.toJson().dump()).toStdString();
    const auto library = juce::File (juce::String ((workFolder() / "Destroy Library").string()));

    for (auto _ : state)
    {
        auto receiver = tsl::Receiver::shared();
        const auto session = receiver->startSession ("10.77.0.1", { quillmere::plugin::ProjectReceiver (library).adapter() }, 300);
        const auto command = "curl --noproxy '*' -s -o /dev/null --max-time 120 -H 'Authorization: Bearer " + session->token
                           + "' -H 'X-TSL-Manifest: " + manifestHeader + "' --data-binary @" + file.string() + " http://10.77.0.1:"
                           + std::to_string (session->port) + "/v1/session/" + session->id + "/artifact";
        std::thread sender ([command] { (void) std::system (command.c_str()); });

        while (session->snapshot().status != "Importing...")
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        const auto started = std::chrono::steady_clock::now();
        receiver.reset();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());

        sender.join();
        library.deleteRecursively();
    }
}
BENCHMARK (destroyReceiverDuringAnImportOf256MiB)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

} // namespace
