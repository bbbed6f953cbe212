// What a received project costs the receiver thread: hashing the incoming file and the whole
// import (hash, every ZIP entry checked, the package opened, the copy filed and flushed).
#include "transfer/ProjectReceiver.h"
#include "transfer/RandomHex.h"
#include "transfer/TransferChecks.h"

#include "project/Sha256.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// A stored 64 MiB package made with python3's zipfile, as the phone's would be.
fs::path package()
{
    static const fs::path file = [] {
        const auto path = workFolder() / "big.quillmere";
        const auto script = "import io, json, os, zipfile\n"
                            "audio = os.urandom(" + std::to_string (kPackageBytes - 200) + ")\n"
                            "with zipfile.ZipFile('" + path.string() + "', 'w') as z:\n"
                            "    z.writestr('project.json', json.dumps({'projectVersion': 1, 'state': {}, 'sourceAudio': 'Audio/Take.wav'}))\n"
                            "    z.writestr('Audio/Take.wav', audio)\n";
        std::ofstream (workFolder() / "make.py") << script;
        if (std::system (("python3 " + (workFolder() / "make.py").string()).c_str()) != 0)
            std::abort();
        return path;
    }();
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

} // namespace
