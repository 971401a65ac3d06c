// SPDX-License-Identifier: MIT
// Images, menus and tray icons made by pages: handles and who owns them, argument checks, limits,
// what reaches the platform, and what comes back to which page.
#include "native_ui/native_ui.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge/bridge.hpp"
#include "bridge/framework_ops.hpp"
#include "bridge/path_ops.hpp"
#include "fakes/fake_app.hpp"
#include "fakes/fake_native_ui.hpp"
#include "native_ui/accelerator.hpp"
#include "native_ui/base64.hpp"
#include "native_ui/handle_table.hpp"

namespace varnel {
namespace {

using testing::FakeImageDecoder;
using testing::find_entry;

// ------------------------------------------------------------------ handle table

TEST(HandleTable, HandlesBelongToTheirOwnerAndAreNeverReused)
{
    // Each owner may hold 8 entries and this test adds three in all, so no add is refused and
    // value() can be taken without asking ok().
    HandleTable<std::string> table(8);
    const Rid a = table.add("main", "a").value();
    const Rid b = table.add("feed", "b").value();

    EXPECT_EQ(table.find("feed", a), nullptr) << "another page must not reach main's handle";
    EXPECT_FALSE(table.close("feed", a));
    ASSERT_NE(table.find("main", a), nullptr);

    EXPECT_TRUE(table.close("main", a));
    // Closing twice reports false the second time, so a caller can tell a handle it closed from
    // one that was already gone.
    EXPECT_FALSE(table.close("main", a));
    // Added after `a` was closed on purpose: a table that handed out freed handles again would
    // give `c` the number of `a`, and a page still keeping the old handle would reach the new
    // value.
    const Rid c = table.add("main", "c").value();
    EXPECT_NE(c, a);
    EXPECT_EQ(table.find("main", a), nullptr);

    // Releasing an owner drops whatever it still holds (`c` here, as `a` is closed already) and
    // must leave the other owner's entries alone, which is why `b` is looked up afterwards.
    table.release_owner("main");
    EXPECT_EQ(table.find("main", c), nullptr);
    EXPECT_NE(table.find("feed", b), nullptr);
    EXPECT_EQ(table.count("main"), 0u);
}

TEST(HandleTable, LimitIsPerOwnerAndFreedByClosing)
{
    // With a limit of 2, main's third add is refused while feed can still add its first, because
    // the count is kept per owner. Closing one entry takes main from 2 to 1, so its next add fits
    // again.
    HandleTable<int> table(2);
    const Rid first = table.add("main", 1).value();
    ASSERT_TRUE(table.add("main", 2).ok());
    const auto refused = table.add("main", 3);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("too many open resources"), std::string::npos);
    EXPECT_TRUE(table.add("feed", 1).ok());
    ASSERT_TRUE(table.close("main", first));
    EXPECT_TRUE(table.add("main", 3).ok());
}

// ------------------------------------------------------------------ base64 and accelerators

TEST(Base64, RoundTripsEveryTailLength)
{
    // Lengths 0 to 7 meet each remainder modulo 3 at least twice, so text with no padding, one pad
    // and two pads is covered, and the empty input as well.
    for (std::size_t n = 0; n < 8; ++n) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < n; ++i) {
            // The values start at 240 and wrap past 255 (240, 247, 254, 5, ...), so bytes with the
            // high bit set go through the codec and a sign extension would show.
            bytes.push_back(static_cast<std::uint8_t>(0xf0 + i * 7));
        }
        const auto text = base64_encode(bytes);
        // The second argument bounds the decoded size in bytes; 64 is far above the 7 bytes made
        // here, so it cannot be the cause of a failure.
        const auto back = base64_decode(text, 64);
        ASSERT_TRUE(back.ok()) << text << ": " << back.error();
        EXPECT_EQ(*back, bytes) << text;
    }
    // A fixed pair is needed besides the round trips: an encoder and decoder that share the same
    // wrong alphabet would still agree with each other.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'M', 'a', 'n'}), "TWFu");
}

// One refused input. The decoder must fail on `text` under the bound `max_bytes`, with a message
// that contains `error_part`; `name` ends up in the test's name, so it has to be unique and made
// of letters, digits and underscores.
struct Base64Case {
    const char* name;
    const char* text;
    std::size_t max_bytes;
    const char* error_part;
};

class Base64Refuses : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Refuses, BadOrOversizedText)
{
    const auto result = base64_decode(GetParam().text, GetParam().max_bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(GetParam().error_part), std::string::npos) << result.error();
}

// The rows about form allow 10 bytes, more than their text could decode to, so size cannot be what
// refuses them. In the last row 8 characters decode to 6 bytes, one more than the 5 allowed.
INSTANTIATE_TEST_SUITE_P(Cases, Base64Refuses,
                         ::testing::Values(Base64Case{"length", "TWF", 10, "multiple of 4"},
                                           Base64Case{"alphabet", "TW*u", 10, "unexpected character"},
                                           Base64Case{"url_alphabet", "TW-_", 10, "unexpected character"},
                                           Base64Case{"pad_inside", "TQ==TWFu", 10, "unexpected character"},
                                           Base64Case{"three_pads", "T===", 10, "padding"},
                                           Base64Case{"too_large", "TWFuTWFu", 5, "too large"}),
                         [](const auto& row) { return std::string(row.param.name); });

// One accelerator as a page may write it, with the spelling it is stored and shown in.
struct AcceleratorCase {
    const char* name;
    const char* text;
    const char* normal;  // null: refused
};

class Accelerators : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(Accelerators, NormaliseOrRefuse)
{
    const auto result = normalise_accelerator(GetParam().text);
    if (GetParam().normal == nullptr) {
        // The value is only read to print the failure, which happens when the result is ok, so
        // dereferencing it here is valid.
        ASSERT_FALSE(result.ok()) << *result;
        EXPECT_NE(result.error().find("bad accelerator"), std::string::npos);
    } else {
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(*result, GetParam().normal);
    }
}

// Names are matched without regard to case, and modifiers come out in a fixed order whatever order
// they were typed in: "shift+alt+CONTROL+k" becomes "Ctrl+Shift+Alt+K". "Ctrl+Control+A" is
// refused because both names stand for one modifier, and exactly one key must come last.
INSTANTIATE_TEST_SUITE_P(
    Cases, Accelerators,
    ::testing::Values(AcceleratorCase{"cmd_or_ctrl", "CmdOrCtrl+Shift+o", "Ctrl+Shift+O"},
                      AcceleratorCase{"order", "shift+alt+CONTROL+k", "Ctrl+Shift+Alt+K"},
                      AcceleratorCase{"function_key", "Alt+F4", "Alt+F4"},
                      AcceleratorCase{"named_key", "ctrl+return", "Ctrl+Enter"},
                      AcceleratorCase{"command_is_super", "Command+Q", "Super+Q"},
                      AcceleratorCase{"key_alone", "F12", "F12"},
                      AcceleratorCase{"digit", "Ctrl+1", "Ctrl+1"},
                      AcceleratorCase{"empty", "", nullptr},
                      AcceleratorCase{"only_modifiers", "Ctrl+Shift", nullptr},
                      AcceleratorCase{"two_keys", "Ctrl+A+B", nullptr},
                      AcceleratorCase{"key_not_last", "A+Ctrl", nullptr},
                      AcceleratorCase{"twice", "Ctrl+Control+A", nullptr},
                      AcceleratorCase{"empty_part", "Ctrl++A", nullptr},
                      AcceleratorCase{"f0", "F0", nullptr},
                      AcceleratorCase{"f25", "F25", nullptr},
                      AcceleratorCase{"unknown", "Ctrl+Banana", nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// ------------------------------------------------------------------ the operations

struct Sent {
    // Label of the window whose page the event was addressed to; the ownership tests compare it
    // with the page that made the menu or tray icon.
    std::string window;
    std::string name;
    Json payload;
};

// Runs operations by name, as a page would, on a real NativeUi whose surroundings are fakes. Tests
// look at three places: the JSON an operation returns, what the fake presenter and tray host were
// given, and the events collected in `sent`. Two windows exist so that each test can act as the
// owner or as the other page.
class NativeUiTest : public ::testing::Test {
protected:
    NativeUiTest()
    {
        app.windows.add("main");
        app.windows.add("feed");
        remake(NativeUiLimits{});
    }

    // Builds NativeUi and its command table anew with other limits. The table goes first because
    // its operations belong to the NativeUi being replaced. The fakes and `sent` are kept, and
    // older handles mean nothing to the new object, so tests call this before they make anything.
    void remake(NativeUiLimits limits)
    {
        table.reset();
        ui.reset();
        ui.emplace(app.windows, decoder, menus, trays,
                   [this](std::string_view w, std::string_view n, const Json& p) {
                       // The callback receives views, so label and name are copied into strings
                       // that outlive the call.
                       sent.push_back(Sent{std::string(w), std::string(n), p});
                   },
                   limits);
        table.emplace();
        ui->add_ops(*table);
    }

    // As the bridge runs it: arguments checked against the declaration, then the operation.
    CommandResult run(std::string_view op, const Json& args, std::string_view caller = "main")
    {
        // An unregistered name fails the test here. Without this, a mistyped operation in a test
        // that expects an error could go unnoticed, since run_op refuses unknown names with an
        // error as well.
        EXPECT_NE(table->find(CallKind::op, op), nullptr) << op;
        return run_op(*table, caller, op, args);
    }

    // Runs an operation that must succeed and returns its value. On failure the test is marked
    // failed but goes on with a null value, because EXPECT does not leave the function.
    Json ok(std::string_view op, const Json& args, std::string_view caller = "main")
    {
        auto result = run(op, args, caller);
        EXPECT_TRUE(result.ok()) << op << ": " << result.error();
        return result.ok() ? *result : Json();
    }

    // The counterpart of ok(): the operation must fail, and its message is returned for the caller
    // to search. An unexpected success yields an empty string, so the caller's search for a
    // message part fails too.
    std::string error(std::string_view op, const Json& args, std::string_view caller = "main")
    {
        auto result = run(op, args, caller);
        EXPECT_FALSE(result.ok()) << op << " succeeded: " << result->dump();
        return result.ok() ? "" : result.error();
    }

    // Makes an image through the fake decoder's own format and returns the page-side object with
    // `rid`, `width` and `height`. Decoded pixels take 4 bytes each, so a 10 by 10 image counts as
    // 400 bytes against the page's allowance.
    Json image(std::uint8_t w, std::uint8_t h, std::string_view caller = "main")
    {
        return ok("image.from_bytes", {{"bytes", base64_encode(FakeImageDecoder::encode(w, h, 0x7f))}}, caller);
    }

    // A menu: Open (Ctrl+O), Dark (check), Separator, More > Deep; returns its handle.
    Json sample_menu(std::string_view caller = "main")
    {
        // Kinds are mostly left out and follow from the keys: `checked` makes Dark a check item
        // even though its value is false, and `items` makes More a submenu. Counted against the
        // node limit this is 6 nodes: the menu, its four entries and Deep.
        return ok("menu.new",
                  {{"items",
                    {{{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}},
                     {{"id", "dark"}, {"text", "Dark"}, {"checked", false}},
                     {{"kind", "separator"}},
                     {{"id", "more"}, {"text", "More"}, {"items", {{{"id", "deep"}, {"text", "Deep"}}}}}}}},
                  caller);
    }

    // Picks the events with one name and keeps their order, so that tray clicks and menu clicks
    // can be checked apart.
    std::vector<Sent> sent_named(std::string_view name) const
    {
        std::vector<Sent> out;
        for (const auto& s : sent) {
            if (s.name == name) {
                out.push_back(s);
            }
        }
        return out;
    }

    testing::FakeApp app;
    FakeImageDecoder decoder;
    testing::FakeMenuPresenter menus;
    testing::FakeTrayHost trays;
    // Every event since the fixture was built, for all pages together; remake() does not clear it.
    std::vector<Sent> sent;
    // Declared after the fakes and before `table` because members are destroyed in reverse order:
    // the table goes first, then the NativeUi its operations belong to, and last the fakes that
    // NativeUi works on.
    std::optional<NativeUi> ui;
    std::optional<CommandTable> table;
};

TEST_F(NativeUiTest, OtherOperationsAreNotTaken)
{
    EXPECT_EQ(table->find(CallKind::op, "window.show"), nullptr);
    // Calls run_op directly, since run() would report the missing operation as a test failure of
    // its own. An unknown name gets the answer "not allowed".
    EXPECT_EQ(run_op(*table, "main", "menu.nope", Json::object()).error(), "operation menu.nope not allowed");
    EXPECT_NE(table->find(CallKind::op, "tray.set_tooltip"), nullptr);
    EXPECT_EQ(table->find(CallKind::command, "tray.set_tooltip"), nullptr) << "operations are not commands";
}

// Images

TEST_F(NativeUiTest, ImageFromRgbaKeepsItsPixels)
{
    // Two pixels by one at 4 bytes each need exactly these 8 bytes; the bytes all differ, so
    // swapped channels or pixels would show when they are read back.
    const std::vector<std::uint8_t> pixels{1, 2, 3, 4, 5, 6, 7, 8};
    const Json made = ok("image.new", {{"rgba", base64_encode(pixels)}, {"width", 2}, {"height", 1}});
    EXPECT_EQ(made["width"], 2);
    const Json rid = made["rid"];
    EXPECT_EQ(ok("image.size", {{"rid", rid}}), (Json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(ok("image.rgba", {{"rid", rid}}), Json(base64_encode(pixels)));
    // The page-side object may be passed whole.
    EXPECT_EQ(ok("image.size", {{"rid", made}})["height"], 1);
}

// One refused image request: `op` is run with `args`, and its message must contain `error_part`,
// which for a bad argument is the argument's name in backquotes.
struct BadImageCase {
    const char* name;
    const char* op;
    Json args;
    const char* error_part;
    // The row's path names a device file, which not every system has.
    bool needs_device = false;
};

class NativeUiBadImages : public NativeUiTest, public ::testing::WithParamInterface<BadImageCase> {};

TEST_P(NativeUiBadImages, AreRefusedWithAClearError)
{
    if (GetParam().needs_device) {
        const std::string path = GetParam().args.at("path").get<std::string>();
        // Resolved the way the operation resolves its path, so that the check below looks at the
        // same file the operation would open.
        const auto resolved = path_resolve({path}, native_path_style());
        std::error_code ec;
        // The error_code overload reports a missing file as a status instead of throwing, so a
        // system without the device skips the row.
        if (!resolved || !std::filesystem::is_character_file(std::filesystem::status(*resolved, ec))) {
            GTEST_SKIP() << "no device file at " << path << " on this system";
        }
    }
    EXPECT_NE(error(GetParam().op, GetParam().args).find(GetParam().error_part), std::string::npos);
}

// Rows on pixel length: "AQIDBA==" decodes to 4 bytes where 2 by 1 pixels need 8, and the 12
// characters of the next row give 9 bytes where one pixel needs 4. The width 18446744073709551615
// is 2^64-1, which would turn into -1 if forced into a signed 64-bit number. Reading /dev/zero
// would never reach an end, so the kind of file has to be checked before its content is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeUiBadImages,
    ::testing::Values(
        BadImageCase{"short_rgba", "image.new", {{"rgba", "AQIDBA=="}, {"width", 2}, {"height", 1}}, "needs 8"},
        BadImageCase{"long_rgba", "image.new", {{"rgba", "AQIDBAUGBwgJ"}, {"width", 1}, {"height", 1}}, "rgba"},
        BadImageCase{"zero_width", "image.new", {{"rgba", ""}, {"width", 0}, {"height", 1}}, "`width`"},
        BadImageCase{"huge_side", "image.new", {{"rgba", ""}, {"width", 100000}, {"height", 1}}, "`width`"},
        BadImageCase{"negative", "image.new", {{"rgba", ""}, {"width", 1}, {"height", -1}}, "`height`"},
        BadImageCase{"unsigned_overflow", "image.new",
                     {{"rgba", ""}, {"width", 18446744073709551615ULL}, {"height", 1}}, "`width`"},
        BadImageCase{"float_side", "image.new", {{"rgba", ""}, {"width", 1.5}, {"height", 1}}, "`width`"},
        BadImageCase{"not_base64", "image.from_bytes", {{"bytes", "%%%%"}}, "image bytes: bad base64"},
        BadImageCase{"garbage_bytes", "image.from_bytes", {{"bytes", "AAECAwQF"}}, "decode image: unrecognised"},
        BadImageCase{"no_bytes", "image.from_bytes", Json::object(), "`bytes`"},
        // The message names the path as resolved, which on Windows starts with the working drive.
        BadImageCase{"no_such_file", "image.from_path", {{"path", "/nonexistent/icon.png"}}, "icon.png: "},
        BadImageCase{"directory", "image.from_path", {{"path", "/"}}, "not a regular file"},
        BadImageCase{"device", "image.from_path", {{"path", "/dev/zero"}}, "not a regular file", true},
        BadImageCase{"unknown_rid", "image.size", {{"rid", 999}}, "no open image with handle 999"},
        BadImageCase{"rid_not_number", "image.size", {{"rid", "1"}}, "resource handle"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NativeUiTest, ImageFromPathResolvesLikePathResolveAndDecodes)
{
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("varnel-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    const auto bytes = FakeImageDecoder::encode(3, 2, 9);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the operation opens the file. Binary mode keeps the bytes as they are on systems that
    // translate line ends.
    std::ofstream(dir / "icon.img", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    // The "sub/.." part cancels out, so this names icon.img directly in `dir`.
    const Json made = ok("image.from_path", {{"path", (dir / "sub" / ".." / "icon.img").string()}});
    EXPECT_EQ(made["width"], 3);
    EXPECT_EQ(made["height"], 2);

    std::ofstream(dir / "bad.img") << "not an image";
    EXPECT_NE(error("image.from_path", {{"path", (dir / "bad.img").string()}}).find("decode image"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST_F(NativeUiTest, ImageMemoryPerPageIsBoundedAndGivenBackOnClose)
{
    // Room for 800 bytes, which is exactly two decoded 10 by 10 images of 400 bytes. The third
    // would bring the page to 1200 and is refused.
    remake(NativeUiLimits{.image_bytes_per_page = 2 * 10 * 10 * 4});
    const Json first = image(10, 10);
    image(10, 10);
    EXPECT_NE(error("image.from_bytes", {{"bytes", base64_encode(FakeImageDecoder::encode(10, 10, 1))}})
                  .find("too much image data"),
              std::string::npos);
    image(10, 10, "feed");  // each page has its own allowance

    // Closing takes the page from 800 bytes back to 400, so one more image of the same size fits
    // exactly.
    ok("resources.close", {{"rid", first["rid"]}});
    image(10, 10);
}

TEST_F(NativeUiTest, DecoderIsToldTheLargestSide)
{
    // The image is 9 by 1, so only its width is over the bound of 8, and by one: each side is held
    // to the limit, not just the area.
    remake(NativeUiLimits{.image_side = 8});
    EXPECT_NE(error("image.from_bytes", {{"bytes", base64_encode(FakeImageDecoder::encode(9, 1, 0))}}).find("too large"),
              std::string::npos);
}

// Menus

TEST_F(NativeUiTest, MenuTreeOperationsKeepOrderAndIdentity)
{
    const Json menu = sample_menu();
    const Json rid = menu["rid"];
    // The request named no kind; menu.new makes a plain menu in that case.
    EXPECT_EQ(menu["kind"], "menu");

    // Asks the operation afresh on each call, so the list shows the order at that moment. Every
    // entry has to report a string id, even the separator that was given none, because converting
    // a null to std::string would throw.
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& item : ok("menu.items", {{"rid", rid}})) {
            out.push_back(item["id"]);
        }
        return out;
    };
    const auto first = ids();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "open");
    EXPECT_EQ(first[3], "more");

    // The list grows from open, dark, separator, more to top, open, mid, dark, separator, more,
    // end. Position 2 counts from zero in the list as it stands after the prepend, which puts
    // `mid` behind `open`.
    ok("menu.prepend", {{"rid", rid}, {"items", {{{"id", "top"}, {"text", "Top"}}}}});
    ok("menu.insert", {{"rid", rid}, {"position", 2}, {"items", {{{"id", "mid"}, {"text", "Mid"}}}}});
    ok("menu.append", {{"rid", rid}, {"items", {{{"id", "end"}, {"text", "End"}}}}});
    auto now = ids();
    EXPECT_EQ(now.front(), "top");
    EXPECT_EQ(now[2], "mid");
    EXPECT_EQ(now.back(), "end");

    // get finds items inside submenus too; the handle reaches the same item.
    const Json deep = ok("menu.get", {{"rid", rid}, {"id", "deep"}});
    ASSERT_TRUE(deep.is_object());
    ok("menu.set_text", {{"rid", deep["rid"]}, {"text", "Deeper"}});
    const Json more = ok("menu.get", {{"rid", rid}, {"id", "more"}});
    // Reads the text through a handle obtained by another route, the submenu's own item list, to
    // show that both routes lead to one item and not to copies.
    EXPECT_EQ(ok("menu.text", {{"rid", ok("menu.items", {{"rid", more["rid"]}})[0]["rid"]}}), "Deeper");
    // An id that no item has is an ordinary answer, null, and not an error.
    EXPECT_TRUE(ok("menu.get", {{"rid", rid}, {"id", "missing"}}).is_null());

    const Json removed = ok("menu.remove_at", {{"rid", rid}, {"position", 0}});
    EXPECT_EQ(removed["id"], "top");
    // A position past the end also answers null, while removing an item that is not in the menu,
    // as below, is an error.
    EXPECT_TRUE(ok("menu.remove_at", {{"rid", rid}, {"position", 99}}).is_null());
    const Json mid = ok("menu.get", {{"rid", rid}, {"id", "mid"}});
    ok("menu.remove", {{"rid", rid}, {"item", mid["rid"]}});
    // The handle outlives the removal: the message is about membership and not about an unknown
    // handle, and the same handle is used again further down.
    EXPECT_NE(error("menu.remove", {{"rid", rid}, {"item", mid["rid"]}}).find("not in this menu"), std::string::npos);
    // Seven entries after the three additions, less `top` and `mid`.
    EXPECT_EQ(ids().size(), 5u);

    // A removed item may go into another menu, by handle.
    const Json other = ok("menu.new", Json::object());
    ok("menu.append", {{"rid", other["rid"]}, {"items", {{{"rid", mid["rid"]}}}}});
    EXPECT_EQ(ok("menu.items", {{"rid", other["rid"]}})[0]["id"], "mid");
}

TEST_F(NativeUiTest, ItemPropertiesReadBackAndReachTheShownMenu)
{
    const Json menu = sample_menu();
    // With no `label` the menu goes to the caller's own window, main.
    ok("menu.set_as_window_menu", {{"rid", menu["rid"]}});
    ASSERT_TRUE(menus.window_menus.contains("main"));
    // This pointer leads into the presenter's present copy of the menu. It is used only before the
    // next change, since a change may replace that copy; later checks call find_entry again.
    const MenuEntry* open = find_entry(menus.window_menus["main"], "Open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->accelerator, "Ctrl+O");

    const Json dark = ok("menu.get", {{"rid", menu["rid"]}, {"id", "dark"}});
    EXPECT_EQ(dark["kind"], "check");
    ok("menu.set_checked", {{"rid", dark["rid"]}, {"checked", true}});
    ok("menu.set_enabled", {{"rid", dark["rid"]}, {"enabled", false}});
    EXPECT_EQ(ok("menu.is_checked", {{"rid", dark["rid"]}}), true);
    EXPECT_EQ(ok("menu.is_enabled", {{"rid", dark["rid"]}}), false);
    const Json icon = image(2, 2);
    // An image is passed by handle, but the presenter receives the pixels themselves: the entry
    // checked below points to an image 2 pixels wide.
    ok("menu.set_icon", {{"rid", dark["rid"]}, {"icon", icon["rid"]}});
    ok("menu.set_accelerator", {{"rid", dark["rid"]}, {"accelerator", "alt+d"}});

    // The menu bar follows every change.
    const MenuEntry* shown = find_entry(menus.window_menus["main"], "Dark");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->kind, MenuEntryKind::check);
    EXPECT_TRUE(shown->checked);
    EXPECT_FALSE(shown->enabled);
    EXPECT_EQ(shown->accelerator, "Alt+D");
    ASSERT_NE(shown->icon, nullptr);
    EXPECT_EQ(shown->icon->width, 2u);
    ASSERT_NE(find_entry(menus.window_menus["main"], "More"), nullptr);
    EXPECT_EQ(find_entry(menus.window_menus["main"], "More")->children.size(), 1u);

    const Json open_item = ok("menu.get", {{"rid", menu["rid"]}, {"id", "open"}});
    EXPECT_NE(error("menu.is_checked", {{"rid", open_item["rid"]}}).find("not a check"), std::string::npos);
    EXPECT_NE(error("menu.set_accelerator", {{"rid", open_item["rid"]}, {"accelerator", "Ctrl+"}}).find("bad accelerator"),
              std::string::npos);
    // A null accelerator removes the shortcut, and the shown entry then carries an empty string.
    ok("menu.set_accelerator", {{"rid", open_item["rid"]}, {"accelerator", nullptr}});
    EXPECT_EQ(find_entry(menus.window_menus["main"], "Open")->accelerator, "");
}

// Arguments for menu.new that must be refused, with a part of the expected message.
struct BadMenuCase {
    const char* name;
    Json args;
    const char* error_part;
};

class NativeUiBadMenus : public NativeUiTest, public ::testing::WithParamInterface<BadMenuCase> {};

TEST_P(NativeUiBadMenus, AreRefusedWithoutBuildingAnything)
{
    EXPECT_NE(error("menu.new", GetParam().args).find(GetParam().error_part), std::string::npos);
    // A refused menu must not have reached the presenter.
    EXPECT_TRUE(menus.window_menus.empty());
}

// `item_with_items` passes an empty array, so the mere presence of `items` is refused for that
// kind. "menu" is valid as the kind of the outermost object only, not of an entry. Handle 4242 was
// not given out in a fresh fixture, so it stands for an unknown image or item.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeUiBadMenus,
    ::testing::Values(
        BadMenuCase{"kind", {{"kind", "button"}}, "`kind`"},
        BadMenuCase{"items_not_array", {{"items", "x"}}, "`items`"},
        BadMenuCase{"item_not_object", {{"items", {1}}}, "`items`"},
        BadMenuCase{"text_type", {{"items", {{{"text", 5}}}}}, "`text`"},
        BadMenuCase{"accelerator", {{"items", {{{"text", "A"}, {"accelerator", "Ctrl+Nope"}}}}}, "bad accelerator"},
        BadMenuCase{"separator_accelerator", {{"items", {{{"kind", "separator"}, {"accelerator", "A"}}}}},
                    "accelerators"},
        BadMenuCase{"item_with_items", {{"kind", "item"}, {"items", Json::array()}}, "only menus and submenus"},
        BadMenuCase{"menu_as_item", {{"items", {{{"kind", "menu"}}}}}, "`kind`"},
        BadMenuCase{"icon_handle", {{"items", {{{"text", "A"}, {"icon", 4242}}}}}, "no open image"},
        BadMenuCase{"unknown_item", {{"items", {{{"rid", 4242}}}}}, "no open menu item"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NativeUiTest, MenusCannotContainThemselvesOrShareAnItem)
{
    const Json sub = ok("menu.new", {{"kind", "submenu"}, {"text", "S"}, {"items", {{{"id", "c"}, {"text", "C"}}}}});
    const Json child = ok("menu.get", {{"rid", sub["rid"]}, {"id", "c"}});
    const Json inner = ok("menu.new", {{"kind", "submenu"}, {"text", "I"}});
    // From here on `inner` lies inside `sub`, which the descendant check below relies on.
    ok("menu.append", {{"rid", sub["rid"]}, {"items", {{{"rid", inner["rid"]}}}}});

    // Into itself, into its own descendant (also when named inside a new submenu).
    EXPECT_NE(error("menu.append", {{"rid", sub["rid"]}, {"items", {{{"rid", sub["rid"]}}}}}).find("cannot contain itself"),
              std::string::npos);
    // The handle of `sub` is hidden one level down in a new submenu, and the target `inner` is
    // already inside `sub`. Accepting it would close a ring from `sub` through `inner` and the new
    // submenu back to `sub`, so the check has to look through the whole tree of new items.
    EXPECT_NE(error("menu.append", {{"rid", inner["rid"]}, {"items", {{{"items", {{{"rid", sub["rid"]}}}}}}}})
                  .find("cannot contain itself"),
              std::string::npos);
    // One item in two places.
    const Json other = ok("menu.new", Json::object());
    // `child` still sits in `sub`. An item has one parent at most and must be removed there before
    // it can go elsewhere.
    EXPECT_NE(error("menu.append", {{"rid", other["rid"]}, {"items", {{{"rid", child["rid"]}}}}}).find("already in a menu"),
              std::string::npos);
    const Json loose = ok("menu.new", {{"kind", "item"}, {"text", "L"}});
    // `loose` is in no menu yet when the call begins, so the "already in a menu" check alone would
    // pass both mentions; repeats within one request need a check of their own.
    EXPECT_NE(error("menu.append", {{"rid", other["rid"]}, {"items", {{{"rid", loose["rid"]}}, {{"rid", loose["rid"]}}}}})
                  .find("only once"),
              std::string::npos);
    EXPECT_TRUE(ok("menu.items", {{"rid", other["rid"]}}).empty()) << "a refused append adds nothing";
    // A menu is not an item.
    EXPECT_NE(error("menu.append", {{"rid", other["rid"]}, {"items", {{{"rid", ok("menu.new", Json::object())["rid"]}}}}})
                  .find("use a submenu"),
              std::string::npos);
}

TEST_F(NativeUiTest, MenuSizeAndDepthAreBounded)
{
    // Three small bounds, each reached by a different part of the test. Refused requests must not
    // use up nodes, because the count further down works out only if the first two menus left
    // nothing behind.
    remake(NativeUiLimits{.menu_nodes_per_page = 6, .menu_children = 3, .menu_depth = 2});
    EXPECT_NE(error("menu.new", {{"items", Json::array({Json::object(), Json::object(), Json::object(), Json::object()})}})
                  .find("more than 3 items"),
              std::string::npos);
    // Three submenus around one item. With the menu as level 1 the first submenu is level 2 and
    // the second would be level 3, over the bound of 2.
    Json nested = {{"text", "x"}};
    for (int i = 0; i < 3; ++i) {
        nested = {{"text", "s"}, {"items", {nested}}};
    }
    EXPECT_NE(error("menu.new", {{"items", {nested}}}).find("deeper"), std::string::npos);

    // This menu takes 3 nodes, itself included, and the three loose items below bring the page to
    // 6. The appended item would be the seventh and is refused.
    const Json menu = ok("menu.new", {{"items", {{{"text", "a"}}, {{"text", "b"}}}}});
    ok("menu.new", {{"kind", "item"}});
    const Json loose = ok("menu.new", {{"kind", "item"}});
    ok("menu.new", {{"kind", "item"}});
    EXPECT_NE(error("menu.append", {{"rid", menu["rid"]}, {"items", {{{"text", "c"}}}}}).find("too many menu items"),
              std::string::npos);
    ok("resources.close", {{"rid", loose["rid"]}});  // a dropped item gives its place back
    // Depth counts where the new items land.
    const Json sub = ok("menu.new", {{"kind", "submenu"}});
    // Moves an existing node, so the page stays at 6. `sub` now lies at level 2, and the submenu
    // added to it next would be level 3 although the request itself is only one level deep.
    ok("menu.append", {{"rid", menu["rid"]}, {"items", {{{"rid", sub["rid"]}}}}});
    EXPECT_NE(error("menu.append", {{"rid", sub["rid"]}, {"items", {{{"items", Json::array()}}}}}).find("deeper"),
              std::string::npos);
}

TEST_F(NativeUiTest, ClicksReachOnlyTheOwningPageAndToggleCheckItems)
{
    const Json menu = sample_menu("feed");
    // Called by feed with no `label`, so it opens on feed's window. The fractional y has to arrive
    // unrounded.
    ok("menu.popup", {{"rid", menu["rid"]}, {"at", {{"x", 10}, {"y", 20.5}}}}, "feed");
    ASSERT_EQ(menus.popups.size(), 1u);
    EXPECT_EQ(menus.popups[0].window, "feed");
    ASSERT_TRUE(menus.popups[0].at.has_value());
    EXPECT_EQ(menus.popups[0].at->y, 20.5);

    // The entries as they were handed over when the popup opened. No second popup is made in this
    // test, so the reference stays valid, and its nodes are clicked again below after the items
    // behind them have changed.
    const auto& entries = menus.popups[0].entries;
    menus.click(find_entry(entries, "Open")->node, "feed");
    menus.click(find_entry(entries, "Dark")->node, "feed");
    menus.click(find_entry(entries, "Deep")->node, "feed");
    const auto clicks = sent_named("menu-click");
    ASSERT_EQ(clicks.size(), 3u);
    for (const auto& click : clicks) {
        EXPECT_EQ(click.window, "feed");
    }
    EXPECT_EQ(clicks[0].payload, (Json{{"id", "open"}}));
    // Dark starts unchecked and is toggled before the event goes out, so the page is told the new
    // state and need not ask for it.
    EXPECT_EQ(clicks[1].payload, (Json{{"id", "dark"}, {"checked", true}}));
    EXPECT_EQ(clicks[2].payload, (Json{{"id", "deep"}}));
    // The toggle is kept in the item itself and not only in the event.
    EXPECT_EQ(ok("menu.is_checked", {{"rid", ok("menu.get", {{"rid", menu["rid"]}, {"id", "dark"}}, "feed")["rid"]}}, "feed"),
              true);

    // Disabled items and items of menus that are gone say nothing.
    ok("menu.set_enabled", {{"rid", ok("menu.get", {{"rid", menu["rid"]}, {"id", "open"}}, "feed")["rid"]}, {"enabled", false}},
       "feed");
    // The popup's old entry still shows Open as enabled, so the click can only be dropped by
    // looking at the item's present state.
    menus.click(find_entry(entries, "Open")->node, "feed");
    ui->page_gone("feed");
    menus.click(find_entry(entries, "Deep")->node, "feed");
    // Still the three clicks from above: neither the disabled item nor the item of the departed
    // page added one.
    EXPECT_EQ(sent_named("menu-click").size(), 3u);
}

TEST_F(NativeUiTest, PopupAtThePointerAndOnAnotherWindow)
{
    const Json menu = sample_menu();
    // With neither `at` nor `label`, the presenter gets no position and the caller's window.
    ok("menu.popup", {{"rid", menu["rid"]}});
    ok("menu.popup", {{"rid", menu["rid"]}, {"label", "feed"}});
    ASSERT_EQ(menus.popups.size(), 2u);
    EXPECT_FALSE(menus.popups[0].at.has_value());
    EXPECT_EQ(menus.popups[1].window, "feed");
    EXPECT_NE(error("menu.popup", {{"rid", menu["rid"]}, {"label", "nope"}}).find("window not found"), std::string::npos);
    // The x is a string and y is absent; a bad position is an error and does not fall back to the
    // pointer.
    EXPECT_NE(error("menu.popup", {{"rid", menu["rid"]}, {"at", {{"x", "1"}}}}).find("`at`"), std::string::npos);
    const Json item = ok("menu.get", {{"rid", menu["rid"]}, {"id", "open"}});
    EXPECT_NE(error("menu.popup", {{"rid", item["rid"]}}).find("not a menu"), std::string::npos);
}

TEST_F(NativeUiTest, DefaultMenuItemsDoTheirJob)
{
    const Json menu = ok("menu.default", Json::object());
    // Called by main alone, yet each existing window gets the bar, so feed shows a menu it did not
    // make.
    ok("menu.set_as_app_menu", {{"rid", menu["rid"]}});
    ASSERT_TRUE(menus.window_menus.contains("main"));
    ASSERT_TRUE(menus.window_menus.contains("feed"));
    const auto& bar = menus.window_menus["feed"];
    EXPECT_EQ(find_entry(bar, "Copy")->accelerator, "Ctrl+C");

    // Built-in items act on the window they were clicked in: Copy goes to the presenter as an edit
    // command for feed, and Minimize to feed's window object.
    menus.click(find_entry(bar, "Copy")->node, "feed");
    menus.click(find_entry(bar, "Minimize")->node, "feed");
    EXPECT_EQ(menus.edit_commands, std::vector<std::string>{"feed:copy"});
    // The window list hands out the base type; the cast is valid because this fixture adds its
    // windows through FakeApp.
    auto* feed = static_cast<testing::FakeWindow*>(app.windows.window("feed"));
    EXPECT_EQ(feed->calls, std::vector<std::string>{"minimize"});
    menus.click(find_entry(bar, "Quit")->node, "main");
    EXPECT_EQ(app.windows.exit_code, 0);
    // Copy, Minimize and Quit also send their click event, on top of the work they do.
    EXPECT_EQ(sent_named("menu-click").size(), 3u);

    // The macOS-only menus answer and change nothing.
    ok("menu.set_as_help_menu_for_nsapp", {{"rid", menu["rid"]}});
    ok("menu.set_as_windows_menu_for_nsapp", {{"rid", menu["rid"]}});
}

// Tray

TEST_F(NativeUiTest, TrayIconShowsWhatThePageSets)
{
    const Json icon = image(4, 4);
    const Json menu = sample_menu();
    const Json tray = ok("tray.new", {{"id", "main-tray"}, {"icon", icon["rid"]}, {"tooltip", "Varnel"},
                                      {"title", "V"}, {"menu", menu["rid"]}, {"menu_on_left_click", false}});
    EXPECT_EQ(tray["id"], "main-tray");
    // The same pointer serves all later checks, so each setter has to update the icon that is
    // already shown rather than create another.
    auto* shown = trays.icon("main-tray");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->view.tooltip, "Varnel");
    EXPECT_EQ(shown->view.title, "V");
    EXPECT_FALSE(shown->view.menu_on_left_click);
    ASSERT_NE(shown->view.icon, nullptr);
    EXPECT_EQ(shown->view.icon->width, 4u);
    ASSERT_TRUE(shown->view.menu.has_value());
    EXPECT_NE(find_entry(*shown->view.menu, "Deep"), nullptr);

    const Json rid = tray["rid"];
    // For tooltip, icon and menu null means "take it away"; the shown values become an empty
    // string, a null pointer and an empty optional.
    ok("tray.set_tooltip", {{"rid", rid}, {"tooltip", nullptr}});
    ok("tray.set_title", {{"rid", rid}, {"title", "W"}});
    ok("tray.set_visible", {{"rid", rid}, {"visible", false}});
    ok("tray.set_show_menu_on_left_click", {{"rid", rid}, {"menu_on_left_click", true}});
    ok("tray.set_temp_dir_path", {{"rid", rid}, {"temp_dir_path", "/tmp/x/../icons"}});
    ok("tray.set_icon_with_as_template", {{"rid", rid}, {"icon", nullptr}, {"as_template", true}});
    ok("tray.set_icon_as_template", {{"rid", rid}, {"as_template", false}});
    EXPECT_EQ(shown->view.tooltip, "");
    EXPECT_EQ(shown->view.title, "W");
    EXPECT_FALSE(shown->view.visible);
    EXPECT_TRUE(shown->view.menu_on_left_click);
    // Resolved, dots and all; on Windows a rooted path takes the working folder's drive.
    const auto icons = path_resolve({"/tmp/icons"}, native_path_style());
    ASSERT_TRUE(icons.ok()) << icons.error();
    EXPECT_EQ(shown->view.temp_dir, *icons);
    EXPECT_EQ(shown->view.icon, nullptr);

    // A change inside the menu reaches the tray's copy of it.
    ok("menu.set_text", {{"rid", ok("menu.get", {{"rid", menu["rid"]}, {"id", "open"}})["rid"]}, {"text", "Open…"}});
    EXPECT_NE(find_entry(*shown->view.menu, "Open…"), nullptr);
    ok("tray.set_menu", {{"rid", rid}, {"menu", nullptr}});
    EXPECT_FALSE(shown->view.menu.has_value());

    // A missing argument is an error, not a default, so the icon keeps its state.
    EXPECT_NE(error("tray.set_visible", {{"rid", rid}}).find("`visible`"), std::string::npos);
    // A handle that is open but of another kind gets a message about the kind, not the one for an
    // unknown handle.
    EXPECT_NE(error("tray.set_menu", {{"rid", rid}, {"menu", icon["rid"]}}).find("is not a menu"), std::string::npos);
    EXPECT_NE(error("tray.set_title", {{"rid", icon["rid"]}, {"title", "x"}}).find("not a tray icon"), std::string::npos);
}

TEST_F(NativeUiTest, TrayIdsAreUniqueAndLookupsStayWithinThePage)
{
    ok("tray.new", {{"id", "t"}});
    EXPECT_NE(error("tray.new", {{"id", "t"}}).find("already exists"), std::string::npos);
    // Ids are shared by all pages, so feed cannot take one that main uses, although feed's lookups
    // below behave as if it did not exist.
    EXPECT_NE(error("tray.new", {{"id", "t"}}, "feed").find("already exists"), std::string::npos);
    const Json generated = ok("tray.new", Json::object());
    EXPECT_NE(generated["id"], "t");

    EXPECT_TRUE(ok("tray.get_by_id", {{"id", "t"}}, "feed").is_null());
    // Another page's tray looks the same as none at all: false, and the icon stays.
    EXPECT_EQ(ok("tray.remove_by_id", {{"id", "t"}}, "feed"), false);
    const Json found = ok("tray.get_by_id", {{"id", "t"}});
    ASSERT_TRUE(found.is_object());
    // The icon `t` and the one with the generated id; the refused attempts showed nothing.
    EXPECT_EQ(trays.shown.size(), 2u);

    EXPECT_EQ(ok("tray.remove_by_id", {{"id", "t"}}), true);
    EXPECT_EQ(trays.icon("t"), nullptr);
    // Removing by id takes the icon away but leaves handles to it open, so using one says that the
    // icon was removed.
    EXPECT_NE(error("tray.set_title", {{"rid", found["rid"]}, {"title", "x"}}).find("removed"), std::string::npos);
    ok("tray.new", {{"id", "t"}});  // the id is free again

    // Makes the host fail the next creation; its message must reach the page unchanged.
    trays.fail_create = "no tray";
    EXPECT_EQ(error("tray.new", {{"id", "u"}}), "no tray");
}

TEST_F(NativeUiTest, ClosingATrayHandleKeepsTheIcon)
{
    const Json tray = ok("tray.new", {{"id", "keep"}});
    // The handle is only a reference to the tray icon, which is registered under its id. Looking
    // the id up again afterwards gives a working object.
    ok("resources.close", {{"rid", tray["rid"]}});
    EXPECT_NE(trays.icon("keep"), nullptr);
    EXPECT_TRUE(ok("tray.get_by_id", {{"id", "keep"}}).is_object());
}

TEST_F(NativeUiTest, TrayClicksAndTrayMenuClicksReachTheOwningPage)
{
    const Json menu = sample_menu("feed");
    ok("tray.new", {{"id", "t"}, {"menu", menu["rid"]}}, "feed");
    auto* shown = trays.icon("t");
    ASSERT_NE(shown, nullptr);
    // Stands in for the platform: the test calls the callbacks NativeUi gave to the host, as a
    // real click would.
    shown->callbacks.on_click(TrayButton::left, 5, 6);
    shown->callbacks.on_menu_activate(find_entry(*shown->view.menu, "Dark")->node);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].window, "feed");
    EXPECT_EQ(sent[0].name, "tray-click");
    EXPECT_EQ(sent[0].payload, (Json{{"id", "t"}, {"button", "left"}, {"position", {{"x", 5}, {"y", 6}}}}));
    EXPECT_EQ(sent[1].window, "feed");
    EXPECT_EQ(sent[1].payload, (Json{{"id", "dark"}, {"checked", true}}));
    // Looked up again after the click, since the toggle must be passed on to the tray's copy of
    // the menu as well.
    EXPECT_TRUE(find_entry(*shown->view.menu, "Dark")->checked) << "the tray's menu shows the new state";
}

// Ownership

TEST_F(NativeUiTest, HandlesOfOnePageAreUselessToAnother)
{
    const Json img = image(1, 1);
    const Json menu = sample_menu();
    EXPECT_NE(error("image.size", {{"rid", img["rid"]}}, "feed").find("no open image"), std::string::npos);
    EXPECT_NE(error("menu.popup", {{"rid", menu["rid"]}}, "feed").find("no open menu"), std::string::npos);
    EXPECT_NE(error("resources.close", {{"rid", img["rid"]}}, "feed").find("no open resource"), std::string::npos);
    // Handles inside nested arguments are checked against the caller too, not only the `rid` at
    // the top.
    EXPECT_NE(error("menu.new", {{"items", {{{"text", "x"}, {"icon", img["rid"]}}}}}, "feed").find("no open image"),
              std::string::npos);
    // Main's image must have survived feed's refused attempt to close it.
    ok("image.size", {{"rid", img["rid"]}});
}

TEST_F(NativeUiTest, PageGoneReleasesEverythingItMadeAndNothingElse)
{
    // Sized for one round only: a 4 by 4 image fills the 64 bytes, and a sample menu takes 6 of
    // the 8 nodes. The second round at the end fits only if page_gone gave everything back,
    // including what the tray and the menu bars still referred to.
    remake(NativeUiLimits{.image_bytes_per_page = 4 * 4 * 4, .menu_nodes_per_page = 8});
    const Json img = image(4, 4);
    const Json menu = sample_menu();
    ok("tray.new", {{"id", "mine"}, {"icon", img["rid"]}, {"menu", menu["rid"]}});
    // Main puts its menu on feed's window first and feed then replaces it, so clean-up by window
    // or by an outdated record of who set the bar would remove the wrong one.
    ok("menu.set_as_window_menu", {{"rid", menu["rid"]}, {"label", "feed"}});
    const Json theirs = sample_menu("feed");
    ok("tray.new", {{"id", "theirs"}}, "feed");
    ok("menu.set_as_window_menu", {{"rid", theirs["rid"]}}, "feed");  // replaces main's bar on feed

    ok("menu.set_as_window_menu", {{"rid", menu["rid"]}});
    ui->page_gone("main");

    EXPECT_EQ(trays.icon("mine"), nullptr);
    EXPECT_NE(trays.icon("theirs"), nullptr);
    EXPECT_FALSE(menus.window_menus.contains("main"));
    EXPECT_TRUE(menus.window_menus.contains("feed")) << "feed's own bar stays";
    EXPECT_NE(error("image.size", {{"rid", img["rid"]}}).find("no open image"), std::string::npos);
    ok("menu.items", {{"rid", theirs["rid"]}}, "feed");

    // The next page starts with the whole allowance: nothing was held back.
    image(4, 4);
    sample_menu();
    // The id "mine" is free again, since its icon went with the page.
    ok("tray.new", {{"id", "mine"}});
}

TEST_F(NativeUiTest, WindowMenuSetByAPageGoesWithThatPage)
{
    const Json menu = sample_menu("feed");
    // Feed sets the bar on main's window. The bar belongs to the page that set it, so it stays
    // when main's page goes and disappears with feed's.
    ok("menu.set_as_window_menu", {{"rid", menu["rid"]}, {"label", "main"}}, "feed");
    ASSERT_TRUE(menus.window_menus.contains("main"));
    ui->page_gone("main");
    EXPECT_TRUE(menus.window_menus.contains("main")) << "main's page did not set it";
    ui->page_gone("feed");
    EXPECT_FALSE(menus.window_menus.contains("main"));
}

TEST(NativeUiBridge, ImageMenuAndTrayOperationsGoThroughTheBridge)
{
    testing::FakeApp app;
    app.windows.add("main");
    FakeImageDecoder decoder;
    testing::FakeMenuPresenter menus;
    testing::FakeTrayHost trays;
    // Events are dropped, as this test looks only at replies.
    NativeUi ui(app.windows, decoder, menus, trays, [](std::string_view, std::string_view, const Json&) {});
    CommandTable commands;
    // Both groups of operations share one table, so the bridge serves window.show and tray.new the
    // same way.
    add_framework_ops(commands, app.windows);
    ui.add_ops(commands);
    Bridge bridge(commands, app.handle());

    std::vector<CommandResult> replies;
    auto send = [&](const Json& message) {
        // Messages go in as JSON text, and each reply arrives through the callback; the count is
        // checked before the replies are read by index.
        bridge.handle("main", message.dump(), [&](CommandResult r) { replies.push_back(std::move(r)); });
    };
    send({{"kind", "op"}, {"name", "tray.new"}, {"args", {{"id", "x"}}}});
    send({{"kind", "op"}, {"name", "window.show"}});
    send({{"kind", "op"}, {"name", "tray.destroy_everything"}});
    ASSERT_EQ(replies.size(), 3u);
    ASSERT_TRUE(replies[0].ok()) << replies[0].error();
    EXPECT_NE(trays.icon("x"), nullptr);
    EXPECT_TRUE(replies[1].ok());
    ASSERT_FALSE(replies[2].ok());
    EXPECT_EQ(replies[2].error(), "operation tray.destroy_everything not allowed");
}

}  // namespace
}  // namespace varnel
