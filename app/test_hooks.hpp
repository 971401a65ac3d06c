// SPDX-License-Identifier: MIT
#pragma once
// Hooks through which end-to-end tests bend the shell's timing. Only the test build of the shell
// (varnel-test-hooks, built with the tests) acts on them; `varnel` itself links the inert
// versions, so nothing in a user's environment can change what it does.

#include <chrono>

namespace varnel::test_hooks {

// Added to every recognition, so that a test can drive a reading past its time limit. Read once.
std::chrono::milliseconds recognition_delay();

// Replaces the time limit of a recognition when positive, so that a test whose delay must not
// time out keeps its margin on a loaded machine. Read once.
std::chrono::milliseconds recognition_limit();

}  // namespace varnel::test_hooks
