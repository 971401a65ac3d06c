// SPDX-License-Identifier: MIT
// The test build of the shell: hooks read from the environment at start-up.
#include "test_hooks.hpp"

#include <cstdlib>

namespace varnel::test_hooks {

namespace {

// A positive number of milliseconds in the variable; anything else means none (zero).
std::chrono::milliseconds milliseconds_from(const char* variable)
{
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return std::chrono::milliseconds(0);
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value > 0) ? std::chrono::milliseconds(value) : std::chrono::milliseconds(0);
}

}  // namespace

std::chrono::milliseconds recognition_delay()
{
    return milliseconds_from("VARNEL_TEST_OCR_DELAY_MS");
}

std::chrono::milliseconds recognition_limit()
{
    return milliseconds_from("VARNEL_TEST_OCR_LIMIT_MS");
}

}  // namespace varnel::test_hooks
