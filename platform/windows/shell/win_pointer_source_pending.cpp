// SPDX-License-Identifier: MIT
// The right-button source for AT-aim until the low-level mouse hook lands in input/: it reports
// at once that it has stopped, so the watcher ends quietly and the rest of the shell runs.

#include "input_platform.hpp"

namespace varnel {

namespace {

class StoppedPointerSource final : public PointerSource {
public:
    std::optional<bool> wait_right_button() override { return std::nullopt; }
    void wake() override {}
};

}  // namespace

std::shared_ptr<PointerSource> make_pointer_source() { return std::make_shared<StoppedPointerSource>(); }

}  // namespace varnel
