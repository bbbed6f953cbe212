// Runs a function when a scope ends, however it ends: clean-up that must happen on every
// path, exceptions included.
#pragma once

#include <utility>

namespace quillmere
{

template <typename Function>
class ScopeExit
{
public:
    explicit ScopeExit (Function f) : function (std::move (f)) {}
    ~ScopeExit() { function(); }

    ScopeExit (const ScopeExit&) = delete;
    ScopeExit& operator= (const ScopeExit&) = delete;

private:
    Function function;
};

} // namespace quillmere
