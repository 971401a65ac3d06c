// SPDX-License-Identifier: MIT
// The image store, the tray registry and per-page handles on their own, against the fake ports.
#include <gtest/gtest.h>

#include "fakes/fake_native_ui.hpp"
#include "native_ui/base64.hpp"
#include "native_ui/image_store.hpp"
#include "native_ui/page_handles.hpp"
#include "native_ui/tray_registry.hpp"

namespace varnel {
namespace {

using testing::FakeImageDecoder;

std::string encoded(std::uint8_t w, std::uint8_t h)
{
    // The sizes asserted below follow from width * height * 4: a 2x2 image is held as 16 bytes.
    return base64_encode(FakeImageDecoder::encode(w, h, 0x11));
}

// ------------------------------------------------------------------ image store

struct ImageCase {
    // Each row makes one call on a fresh store. `error` doubles as the switch between the two
    // outcomes, so a row that expects a refusal must give the exact message.
    const char* name;
    std::function<Result<ImagePtr>(ImageStore&)> make;
    const char* error;  // null: made
};

class ImageStoreCases : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageStoreCases, MakeOrRefuse)
{
    // The store is given the decoder, so the decoder is declared first and destroyed last.
    FakeImageDecoder decoder;
    ImageStore store(decoder, ImageLimits{.bytes_per_page = 60, .file_bytes = 128, .side = 4});
    const auto made = GetParam().make(store);
    if (GetParam().error == nullptr) {
        ASSERT_TRUE(made.ok()) << made.error();
        // Widening the width first makes the whole product a size_t, the type that `size()`
        // returns.
        EXPECT_EQ((*made)->rgba.size(), std::size_t{(*made)->width} * (*made)->height * 4);
    } else {
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error(), GetParam().error);
        EXPECT_EQ(store.bytes_held("main"), 0u);
    }
}

// Each refusal is arranged to meet one limit alone. A 5x1 image needs only 20 bytes but has a side
// over 4; a 4x4 image has allowed sides but needs 64 bytes against 60; 200 base64 characters stand
// for 150 bytes against a file limit of 128. For raw pixels the size the dimensions call for is
// also the upper bound, so both shorter and longer data are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageStoreCases,
    ::testing::Values(
        ImageCase{"rgba", [](ImageStore& s) { return s.from_rgba("main", 1, 1, "AQIDBA=="); }, nullptr},
        ImageCase{"rgba_short", [](ImageStore& s) { return s.from_rgba("main", 2, 1, "AQIDBA=="); },
                  "rgba: 4 bytes, but a 2x1 image needs 8"},
        ImageCase{"rgba_long", [](ImageStore& s) { return s.from_rgba("main", 1, 1, "AQIDBAUG"); },
                  "rgba: too large: more than 4 bytes"},
        ImageCase{"bytes", [](ImageStore& s) { return s.from_bytes("main", encoded(2, 2)); }, nullptr},
        ImageCase{"bytes_side", [](ImageStore& s) { return s.from_bytes("main", encoded(5, 1)); },
                  "decode image: image too large"},
        ImageCase{"bytes_quota", [](ImageStore& s) { return s.from_bytes("main", encoded(4, 4)); },
                  "too much image data held (60 bytes); close some images first"},
        ImageCase{"bytes_file_size", [](ImageStore& s) { return s.from_bytes("main", std::string(200, 'A')); },
                  "image bytes: too large: more than 128 bytes"},
        ImageCase{"garbage", [](ImageStore& s) { return s.from_bytes("main", "AAECAwQF"); },
                  "decode image: unrecognised image format"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ImageStore, QuotaIsPerPageGivenBackWhenTheLastHolderLetsGoAndForgottenWithThePage)
{
    FakeImageDecoder decoder;
    ImageStore store(decoder, ImageLimits{.bytes_per_page = 32, .file_bytes = 1024, .side = 16});
    // This takes 16 of the 32 bytes. The result and `kept` then share one image, so it is charged
    // once.
    auto first = store.from_bytes("main", encoded(2, 2));
    ASSERT_TRUE(first.ok());
    auto kept = *first;  // e.g. a tray icon still shows it
    // The temporary result lives until the end of the statement, so the page briefly holds 16 + 16
    // = 32 bytes. That exactly meets the limit and is allowed.
    ASSERT_TRUE(store.from_bytes("main", encoded(2, 2)).ok());  // dropped at once: nothing held
    EXPECT_EQ(store.bytes_held("main"), 16u);
    ASSERT_TRUE(store.from_bytes("feed", encoded(2, 4)).ok());
    // 24 more bytes on top of the 16 held would make 40. The 32 bytes made for "feed" just before
    // play no part, as each page has its own account.
    EXPECT_FALSE(store.from_bytes("main", encoded(2, 3)).ok());

    // Assigning an error drops the pointer inside the result, which leaves `kept` as the only
    // holder.
    first = make_error("dropped");
    EXPECT_EQ(store.bytes_held("main"), 16u) << "still held elsewhere";
    store.release_owner("main");
    EXPECT_EQ(store.bytes_held("main"), 0u);
    // This needs the full 32 bytes, so it succeeds only if the 16 still held through `kept` are no
    // longer charged to "main".
    const auto next = store.from_bytes("main", encoded(2, 4));
    EXPECT_TRUE(next.ok()) << "the next page starts afresh";
    kept.reset();  // gives back to the old page's account, which no longer counts
    // If the old image were given back to the new account, this would read 16 and the page could
    // go over its limit.
    EXPECT_EQ(store.bytes_held("main"), 32u);
}

// ------------------------------------------------------------------ page handles

TEST(PageHandles, FindByKindOwnerAndForm)
{
    PageHandles<int, std::string> handles(4);
    const Rid number = handles.add("main", 5).value();
    const Rid text = handles.add("main", std::string("t")).value();

    // The template argument picks the kind of resource, and the last string is only the word used
    // for it in error messages.
    EXPECT_EQ(handles.find<int>("main", number, "number").value(), 5);
    EXPECT_EQ(handles.find<int>("main", text, "number").error(), "handle " + std::to_string(text) + " is not a number");
    // Another page's handle is reported as not open, just as if it did not exist, while a handle
    // of the page's own with the wrong kind is named as such above.
    EXPECT_EQ(handles.find<int>("feed", number, "number").error(), "no open number with handle " + std::to_string(number));
    // The overload taking JSON looks up the named argument and expects an object with a "rid"
    // inside it, hence the two levels of the same key.
    EXPECT_EQ(handles.find<int>("main", Json{{"rid", {{"rid", number}}}}, "rid", "number").value(), 5);
    EXPECT_EQ(handles.find<int>("main", Json::object(), "rid", "number").error(),
              "missing argument `rid`: a resource handle");
    // For an optional handle null counts as not given and yields an empty value. A value of the
    // wrong form, such as the string below, is still an error.
    EXPECT_EQ(handles.find_optional<std::string>("main", Json{{"icon", nullptr}}, "icon", "text").value(), "");
    EXPECT_EQ(handles.find_optional<std::string>("main", Json{{"icon", "x"}}, "icon", "text").error(),
              "invalid argument `icon`: expected a resource handle");
    handles.release_owner("main");
    EXPECT_EQ(handles.count("main"), 0u);
}

// ------------------------------------------------------------------ tray registry

class TrayRegistryTest : public ::testing::Test {
protected:
    Result<TrayPtr> create(std::string_view owner, std::optional<std::string> id)
    {
        // The callback fills in the entry before the host is asked to show it, which is how the
        // tooltip "made" reaches the icon.
        return registry.create(owner, id, [](TrayEntry& t) -> Result<void> {
            t.view.tooltip = "made";
            return {};
        });
    }

    // The registry is declared last and so destroyed first, while the host and the two vectors its
    // callbacks write to still exist.
    testing::FakeTrayHost host;
    std::vector<std::string> clicks;
    std::vector<std::uint64_t> menu_clicks;
    TrayRegistry registry{host, 2,
                          [this](const TrayEntry& t, TrayButton, std::int32_t x, std::int32_t) {
                              // A click is recorded as owner, id and x, such as "main:m@3"; the
                              // button and y are left out.
                              clicks.push_back(t.owner + ":" + t.view.id + "@" + std::to_string(x));
                          },
                          [this](std::uint64_t node) { menu_clicks.push_back(node); }};
};

TEST_F(TrayRegistryTest, IdsAreUniqueAcrossPagesAndEachPageIsBounded)
{
    ASSERT_TRUE(create("main", "a").ok());
    EXPECT_EQ(create("feed", "a").error(), "a tray icon with id `a` already exists");
    // An empty id is refused, while a missing one below gets a generated id. The refusal uses up
    // no place: the generated icon is still accepted as the second of two for "main".
    EXPECT_EQ(create("main", "").error(), "invalid argument `id`: expected a non-empty string");
    const auto generated = create("main", std::nullopt);
    ASSERT_TRUE(generated.ok());
    EXPECT_EQ((*generated)->view.id.rfind("tray-", 0), 0u);
    EXPECT_EQ(create("main", "c").error(), "too many tray icons (2)");
    // The refused attempt by "main" did not reserve "c", and the bound of 2 is counted for each
    // page separately.
    EXPECT_TRUE(create("feed", "c").ok());
    ASSERT_NE(host.icon("a"), nullptr);
    EXPECT_EQ(host.icon("a")->view.tooltip, "made") << "configured before the platform is asked";

    EXPECT_FALSE(registry.remove("feed", "a")) << "not feed's icon";
    EXPECT_TRUE(registry.remove("main", "a"));
    EXPECT_EQ(host.icon("a"), nullptr);
    EXPECT_EQ(registry.by_id("a"), nullptr);
}

TEST_F(TrayRegistryTest, RefusedConfigurationOrPlatformMakesNoIcon)
{
    EXPECT_EQ(registry.create("main", "x", [](TrayEntry&) -> Result<void> { return make_error("bad icon"); }).error(),
              "bad icon");
    host.fail_create = "no tray";
    // Reaching the host's error, and not "already exists", shows that the failed configuration
    // above left no claim on the id "x".
    EXPECT_EQ(create("main", "x").error(), "no tray");
    EXPECT_EQ(registry.by_id("x"), nullptr);
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(TrayRegistryTest, ClicksNameTheOwnerUntilTheIconIsGoneAndPagesLoseOnlyTheirOwn)
{
    ASSERT_TRUE(create("main", "m").ok());
    ASSERT_TRUE(create("feed", "f").ok());
    // The callbacks are copied out because the host's icon is gone after `release_owner`, and the
    // late click below still has to be sent.
    auto callbacks = host.icon("m")->callbacks;
    callbacks.on_click(TrayButton::left, 3, 4);
    callbacks.on_menu_activate(42);
    registry.release_owner("main");
    callbacks.on_click(TrayButton::left, 5, 6);  // a click already on its way when the page went
    // The click at x = 5 arrived after the release and must leave no trace, so only the one at x =
    // 3 is recorded.
    EXPECT_EQ(clicks, std::vector<std::string>{"main:m@3"});
    EXPECT_EQ(menu_clicks, std::vector<std::uint64_t>{42});
    EXPECT_EQ(host.icon("m"), nullptr);
    EXPECT_NE(host.icon("f"), nullptr);
}

}  // namespace
}  // namespace varnel
