// A failure told in a finished sentence that keeps the system's reason beside it, so that a
// caller can tell a full disk from other causes without reading the sentence.
#pragma once

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillmere::plugin
{

// what() is the sentence alone; cause() is the reason the system gave, or none.
class SystemFailure : public std::runtime_error
{
public:
    SystemFailure (const std::string& sentence, std::error_code cause) : std::runtime_error (sentence), reason (cause) {}

    const std::error_code& cause() const noexcept { return reason; }

private:
    std::error_code reason;
};

// The reason errno holds now, or none when it holds 0. Read it right after the failed call:
// almost any later library call may change it.
inline std::error_code lastSystemError() noexcept
{
    const int value = errno;
    return value == 0 ? std::error_code() : std::error_code (value, std::generic_category());
}

// The system's reason a failure carries: a SystemFailure's cause or a std::system_error's code
// (std::filesystem's errors are system errors), or else the reason of the failure nested in
// it (std::throw_with_nested), which lets a refusal keep its own type and phrase; none for
// any other failure.
inline std::error_code systemCauseOf (const std::exception& failure) noexcept
{
    if (const auto* told = dynamic_cast<const SystemFailure*> (&failure))
        return told->cause();

    if (const auto* system = dynamic_cast<const std::system_error*> (&failure))
        return system->code();

    if (const auto* nested = dynamic_cast<const std::nested_exception*> (&failure); nested != nullptr && nested->nested_ptr())
    {
        try
        {
            std::rethrow_exception (nested->nested_ptr());
        }
        catch (const std::exception& inner)
        {
            return systemCauseOf (inner);
        }
        catch (...)
        {
        }
    }

    return {};
}

// Throws the failure as it is, with the reason nested in it when there is one: callers still
// catch the failure's own type and read its own phrase, and systemCauseOf finds the reason.
template <typename Failure>
[[noreturn]] void throwWithCause (const Failure& failure, std::error_code cause)
{
    if (! cause)
        throw failure;

    try
    {
        throw std::system_error (cause);
    }
    catch (const std::system_error&)
    {
        std::throw_with_nested (failure);
    }
}

// Whether the reason is a full disk: no space left (ENOSPC) or the user's quota used up (EDQUOT).
inline bool isDiskFull (std::error_code cause) noexcept
{
    if (! cause)
        return false;

    const auto condition = cause.default_error_condition();
    return condition.category() == std::generic_category() && (condition.value() == ENOSPC || condition.value() == EDQUOT);
}

} // namespace quillmere::plugin
