// SPDX-License-Identifier: MIT
// The test build of the shell: hooks read from the environment at start-up.
#include "test_hooks.hpp"

#include <cstdlib>

namespace varnel::test_hooks {

// VARNEL_TEST_OCR_DELAY_MS: a positive number of milliseconds; anything else means none.
std::chrono::milliseconds recognition_delay()
{
    const char* text = std::getenv("VARNEL_TEST_OCR_DELAY_MS");
    if (text == nullptr || *text == '\0') {
        return std::chrono::milliseconds(0);
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value > 0) ? std::chrono::milliseconds(value) : std::chrono::milliseconds(0);
}

}  // namespace varnel::test_hooks
