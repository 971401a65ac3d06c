// SPDX-License-Identifier: MIT
// The shell as users run it: every test hook is inert.
#include "test_hooks.hpp"

namespace varnel::test_hooks {

std::chrono::milliseconds recognition_delay()
{
    return std::chrono::milliseconds(0);
}

std::chrono::milliseconds recognition_limit()
{
    return std::chrono::milliseconds(0);
}

}  // namespace varnel::test_hooks
