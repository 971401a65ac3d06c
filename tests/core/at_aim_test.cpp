// SPDX-License-Identifier: MIT
#include "at_aim/at_aim.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "fakes/fake_app.hpp"

namespace varnel {
namespace {

// Two table-driven suites and one full run check how the watcher reads its on/off switch and which
// button changes it sends. The first table feeds raw payload text to at_set_enabled_value; the
// second steps one RightButtonReport through switch and button states and compares each answer.
// The last test joins the parts: a scripted pointer source drives run_at_aim_watcher on a fake
// app, flips AtAim::enabled between wakes, and the recorded at-rmb events must match.
struct EnabledCase {
    const char* name;
    const char* payload_json;
    bool enabled;
};

class AtAimEnabledTest : public ::testing::TestWithParam<EnabledCase> {};

TEST_P(AtAimEnabledTest, Rule)
{
    EXPECT_EQ(at_set_enabled_value(GetParam().payload_json), GetParam().enabled);
}

// The rows pin a case-sensitive search for the text `true` rather than JSON parsing: "untrue"
// inside an object gives true, while 1 and "TRUE" give false.
INSTANTIATE_TEST_SUITE_P(AtAimEnabled, AtAimEnabledTest,
                         ::testing::Values(EnabledCase{"True", "true", true},
                                           EnabledCase{"False", "false", false},
                                           EnabledCase{"Null", "null", false},
                                           EnabledCase{"One", "1", false},
                                           EnabledCase{"StringTrue", "\"true\"", true},
                                           EnabledCase{"InsideALongerWord", R"({"mode":"untrue"})", true},
                                           EnabledCase{"UpperCase", "\"TRUE\"", false},
                                           EnabledCase{"Empty", "", false}),
                         [](const ::testing::TestParamInfo<EnabledCase>& row) { return std::string(row.param.name); });

// One step of the watcher: the switch and the button as it wakes, and what it should send.
struct Step {
    bool enabled;
    bool down;
    // nullopt means nothing is sent, which is not the same as sending false.
    std::optional<bool> sends;
};

struct ReportCase {
    const char* name;
    std::vector<Step> steps;
};

class AtAimReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(AtAimReportTest, Sends)
{
    // One report lives through all steps, since each answer depends on what was sent before.
    RightButtonReport report;
    int i = 0;
    for (const Step& step : GetParam().steps) {
        EXPECT_EQ(report.update(step.enabled, step.down), step.sends) << "step " << i;
        ++i;
    }
}

// Switching off while held sends one false, so pages are not left believing the button is down;
// the next step is silent because false was already sent. A first state of "on, up" sends nothing
// either, so a fresh report counts as up.
INSTANTIATE_TEST_SUITE_P(
    AtAimReport, AtAimReportTest,
    ::testing::Values(
        ReportCase{"OffSendsNothing", {{false, true, std::nullopt}, {false, false, std::nullopt}}},
        ReportCase{"PressReleasePress",
                   {{true, true, true}, {true, false, false}, {true, true, true}}},
        ReportCase{"NoRepeatOfEqualValues", {{true, true, true}, {true, true, std::nullopt}}},
        ReportCase{"SwitchedOnWhileHeld", {{false, true, std::nullopt}, {true, true, true}}},
        ReportCase{"SwitchedOffWhileHeldSendsOneFalse",
                   {{true, true, true}, {false, true, false}, {false, true, std::nullopt}}},
        ReportCase{"SwitchedOffWhileUpSendsNothing", {{true, false, std::nullopt}, {false, false, std::nullopt}}}),
    [](const ::testing::TestParamInfo<ReportCase>& row) { return std::string(row.param.name); });

// Plays back button states; before each one it may run an action (switching the watcher).
class ScriptedPointer : public PointerSource {
public:
    struct Wake {
        std::function<void()> before;
        bool down;
    };
    explicit ScriptedPointer(std::deque<Wake> script) : script_(std::move(script)) {}

    std::optional<bool> wait_right_button() override
    {
        // nullopt tells the watcher that the source has stopped, which lets run_at_aim_watcher
        // return on the test's own thread.
        if (script_.empty()) {
            return std::nullopt;
        }
        Wake next = std::move(script_.front());
        script_.pop_front();
        // The action runs before the state is returned, so the watcher sees the flipped switch
        // while handling this same wake.
        if (next.before) {
            next.before();
        }
        return next.down;
    }
    void wake() override {}

private:
    std::deque<Wake> script_;
};

TEST(AtAimWatcher, ReportsEachChangeWhileOnAndEndsWhenTheSourceStops)
{
    testing::FakeApp app;
    AtAim at_aim;
    const auto on = [&] { at_aim.enabled = true; };
    const auto off = [&] { at_aim.enabled = false; };
    // Traced: down while off sends nothing, on while held sends true, up false, down true, off
    // while held false, and the last two wakes come while off.
    ScriptedPointer pointer({{nullptr, true}, {on, true}, {nullptr, false}, {nullptr, true}, {off, true},
                             {nullptr, false}, {nullptr, true}});
    run_at_aim_watcher(app.handle(), at_aim, pointer);  // returns: the script ran out

    std::vector<bool> sent;
    for (const auto& e : app.pages.events_named("at-rmb")) {
        sent.push_back(e.payload.get<bool>());
    }
    EXPECT_EQ(sent, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace varnel
