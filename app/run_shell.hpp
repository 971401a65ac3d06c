// SPDX-License-Identifier: MIT
#pragma once

namespace varnel {

// The whole shell: start-up, the UI loop, and the end of the process. Each OS's entry point
// calls it once its own checks have passed.
int run_shell();

}  // namespace varnel
