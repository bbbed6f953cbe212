// Stands in for fsync and the renames while a test runs: records each call with the path it
// touched, in order, and can make one of them fail.
#pragma once

#include "plugin/platform/DurableFiles.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmere::durability
{

namespace fs = std::filesystem;

class DurabilityRecorder
{
public:
    // Fails the call with this index (0 is the first), or none when negative, with the error
    // given (ENOSPC for a full disk).
    explicit DurabilityRecorder (int failingCall = -1, int failure = EIO)
    {
        saved = plugin::durabilityCalls();
        state() = { {}, failingCall, failure, saved };
        plugin::durabilityCalls() = { &recordFsync, &recordRename, &recordRenameNoReplace };
    }

    ~DurabilityRecorder() { plugin::durabilityCalls() = saved; }

    DurabilityRecorder (const DurabilityRecorder&) = delete;
    DurabilityRecorder& operator= (const DurabilityRecorder&) = delete;

    // "fsync <path>", "rename <from> -> <to>" and "rename-noreplace <from> -> <to>", with
    // `base` shown as <base>.
    std::vector<std::string> calls (const fs::path& base) const
    {
        std::vector<std::string> shown;

        for (auto call : state().calls)
        {
            for (std::size_t at; (at = call.find (base.string())) != std::string::npos;)
                call.replace (at, base.string().size(), "<base>");

            shown.push_back (call);
        }

        return shown;
    }

private:
    struct State
    {
        std::vector<std::string> calls;
        int failingCall = -1;
        int failure = EIO;
        plugin::DurabilityCalls real {};
    };

    static State& state()
    {
        static State recorded;
        return recorded;
    }

    // Whether this call is the one to fail; each call counts once.
    static bool record (std::string call)
    {
        auto& s = state();
        s.calls.push_back (std::move (call));
        return static_cast<int> (s.calls.size()) - 1 == s.failingCall;
    }

    static int recordFsync (int descriptor)
    {
        std::error_code error;
        const auto path = fs::read_symlink ("/proc/self/fd/" + std::to_string (descriptor), error);

        if (record ("fsync " + path.string()))
        {
            errno = state().failure;
            return -1;
        }

        return ::fsync (descriptor);
    }

    static int recordRename (const char* from, const char* to)
    {
        if (record (std::string ("rename ") + from + " -> " + to))
        {
            errno = state().failure;
            return -1;
        }

        return std::rename (from, to);
    }

    static int recordRenameNoReplace (const char* from, const char* to)
    {
        if (record (std::string ("rename-noreplace ") + from + " -> " + to))
        {
            errno = state().failure;
            return -1;
        }

        return state().real.renameNoReplace (from, to);
    }

    plugin::DurabilityCalls saved {};
};

} // namespace quillmere::durability
