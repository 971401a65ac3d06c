// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "shell_host.hpp"

namespace varnel {
namespace {

// Opening a real link would start a browser on the test machine; an address that no program
// handles shows that ShellExecuteW's failure comes back as a readable error instead.
TEST(WinUrlOpener, AddressNoProgramHandlesIsAnError)
{
    auto opened = make_url_opener()->open("varnel-test-no-handler://nothing");
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace varnel
