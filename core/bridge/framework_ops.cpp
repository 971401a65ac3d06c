// SPDX-License-Identifier: MIT
#include "bridge/framework_ops.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <string>
#include <type_traits>

#include "bridge/path_ops.hpp"
#include "shell/app_config.hpp"

namespace varnel {

namespace {

using Op = std::function<CommandResult(WindowSystem&, Window*, const Json&)>;

// Lifts a window call's result into the reply type of the table. The error is packed anew because
// Result<T> and CommandResult are different types; on success the value is moved into the Json.
template <class T>
CommandResult to_json(Result<T> result)
{
    if (!result) {
        return make_error(result.error());
    }
    return Json(std::move(result).value());
}

// A call with nothing to return still needs a value to report success, so the page gets null.
CommandResult to_json(Result<void> result)
{
    if (!result) {
        return make_error(result.error());
    }
    return Json(nullptr);
}

Json size_json(const PhysicalSize& size)
{
    return Json{{"width", size.width}, {"height", size.height}};
}

Json position_json(const PhysicalPosition& position)
{
    return Json{{"x", position.x}, {"y", position.y}};
}

// For values that need a shape of their own in JSON. convert runs only on success, so it never has
// to deal with an error: an inner size of 800 by 600 goes through size_json and becomes {"width":
// 800, "height": 600}.
template <class T, class F>
CommandResult map_result(Result<T> result, F convert)
{
    if (!result) {
        return make_error(result.error());
    }
    return convert(*result);
}

// Gives a pointer to the element itself, not a copy, so it is good only as long as the list from
// window_definitions(). Null means that no definition has this label; from_definition relies on
// that.
const WindowDefinition* definition_of(const std::string& label)
{
    for (const auto& definition : window_definitions()) {
        if (definition.label == label) {
            return &definition;
        }
    }
    return nullptr;
}

// Wraps an operation that needs a window. The lookup in add_framework_ops may come back null, and
// this is where that becomes an error, so f can take a reference. f is captured by value because
// the returned Op stays in the table long after this call.
template <class F>
Op on_window(F f)
{
    return [f](WindowSystem&, Window* window, const Json& args) -> CommandResult {
        if (window == nullptr) {
            return make_error("window not found");
        }
        return f(*window, args);
    };
}

// Answers from the window's definition, not from its present state. A window without a definition
// gets false, and f is not called; this also holds for the entries whose f is true for any
// definition, such as "window.is_closable".
template <class F>
Op from_definition(F f)
{
    return on_window([f](Window& window, const Json&) -> CommandResult {
        const auto* definition = definition_of(window.label());
        return Json(definition != nullptr && f(*definition));
    });
}

// The window is ignored, so these operations answer even when the label matches none. Each call
// returns a copy of the captured value.
Op constant(Json value)
{
    return [value](WindowSystem&, Window*, const Json&) -> CommandResult { return value; };
}

// f may return text or a bool, since Json is built from either. at() and get() throw when "path"
// is absent or not a string, so each entry using this also declares arg::string("path").
template <class F>
Op path_unary(F f)
{
    return [f](WindowSystem&, Window*, const Json& args) -> CommandResult {
        return Json(f(args.at("path").get<std::string>(), native_path_style()));
    };
}

// Serves two kinds of function: path_join, which returns plain text, and path_resolve, which
// returns a Result because it may have to read the working folder.
template <class F>
Op path_list(F f)
{
    return [f](WindowSystem&, Window*, const Json& args) -> CommandResult {
        auto joined = f(args.at("paths").get<std::vector<std::string>>(), native_path_style());
        // Decided at compile time for each f. Plain text has no error to test, so the first branch
        // would not compile for it and has to be discarded, not just skipped.
        if constexpr (std::is_same_v<decltype(joined), Result<std::string>>) {
            if (!joined) {
                return make_error(joined.error());
            }
            return Json(std::move(*joined));
        } else {
            return Json(std::move(joined));
        }
    };
}

// Operations without arguments of their own are listed bare; `label` (another window) is
// read where the window is looked up, as a hint that is not checked.
struct Entry {
    // A template so that a bare lambda in the table becomes an Entry in one conversion. With an Op
    // parameter it would take two, lambda to Op and Op to Entry, which C++ does not chain
    // implicitly. args stays empty.
    template <class F>
    Entry(F op) : run(std::move(op)) {}  // NOLINT(google-explicit-constructor)
    Entry(std::vector<ArgSpec> a, Op op) : args(std::move(a)), run(std::move(op)) {}
    std::vector<ArgSpec> args;
    Op run;
};

// The table is built on the first call and shared from then on. Its entries hold no WindowSystem;
// it is passed in on each run, so the table does not depend on any one instance.
const std::vector<std::pair<std::string, Entry>>& ops()
{
    static const std::vector<std::pair<std::string, Entry>> table = {
        // Application
        {"app.name", constant(std::string(kIdentity.product_name))},
        {"app.version", constant(std::string(kIdentity.version))},
        {"app.identifier", constant(std::string(kIdentity.identifier))},
        {"app.framework_version", constant("varnel-shell " + std::string(kIdentity.version))},
        {"app.bundle_type", constant("deb")},
        {"app.supports_multiple_windows", constant(true)},
        // Windows: queries
        {"window.list",
         [](WindowSystem& windows, Window*, const Json&) -> CommandResult {
             // Starting from an explicit array makes the reply [] when there are no windows; a
             // default Json would be null.
             Json labels = Json::array();
             for (Window* window : windows.windows()) {
                 labels.push_back(window->label());
             }
             return labels;
         }},
        {"window.label", on_window([](Window& w, const Json&) -> CommandResult { return Json(w.label()); })},
        {"window.title", on_window([](Window& w, const Json&) { return to_json(w.title()); })},
        {"window.is_visible", on_window([](Window& w, const Json&) { return to_json(w.is_visible()); })},
        {"window.is_focused", on_window([](Window& w, const Json&) { return to_json(w.is_focused()); })},
        {"window.is_maximized", on_window([](Window& w, const Json&) { return to_json(w.is_maximized()); })},
        {"window.is_minimized", on_window([](Window& w, const Json&) { return to_json(w.is_minimized()); })},
        {"window.is_fullscreen", on_window([](Window&, const Json&) -> CommandResult { return Json(false); })},
        {"window.is_enabled", on_window([](Window&, const Json&) -> CommandResult { return Json(true); })},
        {"window.is_decorated", from_definition([](const WindowDefinition& d) { return d.decorations; })},
        {"window.is_resizable", from_definition([](const WindowDefinition& d) { return d.resizable; })},
        {"window.is_always_on_top", from_definition([](const WindowDefinition& d) { return d.always_on_top; })},
        {"window.is_maximizable", from_definition([](const WindowDefinition&) { return true; })},
        {"window.is_minimizable", from_definition([](const WindowDefinition&) { return true; })},
        {"window.is_closable", from_definition([](const WindowDefinition&) { return true; })},
        {"window.scale_factor", on_window([](Window& w, const Json&) { return to_json(w.scale_factor()); })},
        {"window.inner_size", on_window([](Window& w, const Json&) { return map_result(w.inner_size(), size_json); })},
        {"window.outer_size", on_window([](Window& w, const Json&) { return map_result(w.outer_size(), size_json); })},
        {"window.inner_position",
         on_window([](Window& w, const Json&) { return map_result(w.inner_position(), position_json); })},
        {"window.outer_position",
         on_window([](Window& w, const Json&) { return map_result(w.outer_position(), position_json); })},
        {"window.theme", constant("light")},
        {"window.cursor_position",
         [](WindowSystem& windows, Window*, const Json&) {
             // Asked of the window system and not of a window, so it works without on_window and
             // its null check.
             return map_result(windows.cursor_position(),
                               [](const CursorPosition& p) { return Json{{"x", p.x}, {"y", p.y}}; });
         }},
        // Windows: actions
        {"window.show", on_window([](Window& w, const Json&) { return to_json(w.show()); })},
        {"window.hide", on_window([](Window& w, const Json&) { return to_json(w.hide()); })},
        {"window.close", on_window([](Window& w, const Json&) { return to_json(w.close()); })},
        {"window.minimize", on_window([](Window& w, const Json&) { return to_json(w.minimize()); })},
        {"window.toggle_maximize", on_window([](Window& w, const Json&) { return to_json(w.toggle_maximize()); })},
        {"window.start_dragging", on_window([](Window& w, const Json&) { return to_json(w.start_dragging()); })},
        {"window.set_ignore_cursor_events",
         {{arg::boolean("ignore")}, on_window([](Window& w, const Json& args) {
              // get<bool>() throws for a value of another type and does not convert it, hence the
              // arg::boolean("ignore") declared with the entry.
              return to_json(w.set_ignore_cursor_events(args.at("ignore").get<bool>()));
          })}},
        // Webviews: one per window, filling it.
        {"webview.list",
         [](WindowSystem& windows, Window*, const Json&) -> CommandResult {
             // The same labels as "window.list", as each window has one webview and shares its
             // label with it.
             Json labels = Json::array();
             for (Window* window : windows.windows()) {
                 labels.push_back(window->label());
             }
             return labels;
         }},
        {"webview.size", on_window([](Window& w, const Json&) { return map_result(w.inner_size(), size_json); })},
        {"webview.position", on_window([](Window&, const Json&) -> CommandResult { return Json{{"x", 0}, {"y", 0}}; })},
        // Paths
        {"path.basename", {{arg::string("path")}, path_unary(path_basename)}},
        {"path.dirname", {{arg::string("path")}, path_unary(path_dirname)}},
        {"path.extname", {{arg::string("path")}, path_unary(path_extname)}},
        {"path.is_absolute", {{arg::string("path")}, path_unary(path_is_absolute)}},
        {"path.normalize", {{arg::string("path")}, path_unary(path_normalize)}},
        {"path.join", {{arg::strings("paths")}, path_list(path_join)}},
        {"path.resolve", {{arg::strings("paths")}, path_list([](const std::vector<std::string>& parts, PathStyle style) {
                              // The lambda leaves out the third argument so that the default,
                              // read_working_folder, applies. Default arguments are lost when a
                              // function is passed as a pointer, so path_resolve cannot be given
                              // to path_list directly.
                              return path_resolve(parts, style);
                          })}},
    };
    return table;
}

}  // namespace

// Registers each entry under its name with its argument list. The handler holds its own copy of
// the operation but only a reference to windows, which must therefore outlive the table.
void add_framework_ops(CommandTable& table, WindowSystem& windows)
{
    for (const auto& [name, entry] : ops()) {
        table.add_op(name, entry.args, [&windows, run = entry.run](std::string_view caller, const Json& args) {
            std::string label(caller);
            // A "label" that is a string replaces the caller's; one of another type is passed over
            // and the operation acts on the calling window. A call from "main" with label
            // "settings" acts on "settings".
            if (const auto l = args.find("label"); l != args.end() && l->is_string()) {
                label = l->get<std::string>();
            }
            // The lookup happens for every operation, also those that need no window. A null
            // result is passed on as it is: on_window turns it into an error, the others ignore
            // it.
            return run(windows, windows.window(label), args);
        });
    }
}

}  // namespace varnel
