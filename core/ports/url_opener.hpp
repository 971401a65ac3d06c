// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "util/result.hpp"

namespace varnel {

// Hands an address to the desktop's default handler for its scheme, as one argument that no
// shell parses, without waiting for the launched program. The error is the system's text.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace varnel
