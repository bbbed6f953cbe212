// The receiver's exception: its message is a finished sentence for the user and for the
// sender's "error" field.
#pragma once

#include <stdexcept>
#include <string>

namespace tsl
{

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A long step (a hash, a check, an import) that ended because the receiver is stopping.
class Stopped : public Error
{
public:
    Stopped() : Error ("Receiver closed") {}
};

} // namespace tsl
