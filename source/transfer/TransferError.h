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

} // namespace tsl
