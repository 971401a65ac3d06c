// SPDX-License-Identifier: MIT
#include "bridge/framework_ops.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <type_traits>

#include "bridge/path_ops.hpp"
#include "shell/app_config.hpp"

namespace varnel {

namespace {

using Op = std::function<CommandResult(WindowSystem&, Window*, const Json&)>;

template <class T>
CommandResult to_json(Result<T> result)
{
    if (!result) {
        return make_error(result.error());
    }
    return Json(std::move(result).value());
}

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

template <class T, class F>
CommandResult map_result(Result<T> result, F convert)
{
    if (!result) {
        return make_error(result.error());
    }
    return convert(*result);
}

const WindowDefinition* definition_of(const std::string& label)
{
    for (const auto& definition : window_definitions()) {
        if (definition.label == label) {
            return &definition;
        }
    }
    return nullptr;
}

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

template <class F>
Op from_definition(F f)
{
    return on_window([f](Window& window, const Json&) -> CommandResult {
        const auto* definition = definition_of(window.label());
        return Json(definition != nullptr && f(*definition));
    });
}

Op constant(Json value)
{
    return [value](WindowSystem&, Window*, const Json&) -> CommandResult { return value; };
}

Result<std::string> string_arg(const Json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) {
        return make_error(std::string("missing string argument `") + key + "`");
    }
    return it->get<std::string>();
}

template <class F>
Op path_unary(F f)
{
    return [f](WindowSystem&, Window*, const Json& args) -> CommandResult {
        auto path = string_arg(args, "path");
        if (!path) {
            return make_error(path.error());
        }
        return Json(f(*path, native_path_style()));
    };
}

template <class F>
Op path_list(F f)
{
    return [f](WindowSystem&, Window*, const Json& args) -> CommandResult {
        const auto it = args.find("paths");
        if (it == args.end() || !it->is_array() ||
            !std::all_of(it->begin(), it->end(), [](const Json& p) { return p.is_string(); })) {
            return make_error("missing argument `paths`: an array of strings");
        }
        auto joined = f(it->get<std::vector<std::string>>(), native_path_style());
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

const std::map<std::string, Op, std::less<>>& ops()
{
    static const std::map<std::string, Op, std::less<>> table = {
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
        {"window.set_ignore_cursor_events", on_window([](Window& w, const Json& args) -> CommandResult {
             const auto it = args.find("ignore");
             if (it == args.end() || !it->is_boolean()) {
                 return make_error("missing boolean argument `ignore`");
             }
             return to_json(w.set_ignore_cursor_events(it->get<bool>()));
         })},
        // Webviews: one per window, filling it.
        {"webview.list",
         [](WindowSystem& windows, Window*, const Json&) -> CommandResult {
             Json labels = Json::array();
             for (Window* window : windows.windows()) {
                 labels.push_back(window->label());
             }
             return labels;
         }},
        {"webview.size", on_window([](Window& w, const Json&) { return map_result(w.inner_size(), size_json); })},
        {"webview.position", on_window([](Window&, const Json&) -> CommandResult { return Json{{"x", 0}, {"y", 0}}; })},
        // Paths
        {"path.basename", path_unary(path_basename)},
        {"path.dirname", path_unary(path_dirname)},
        {"path.extname", path_unary(path_extname)},
        {"path.is_absolute", path_unary(path_is_absolute)},
        {"path.normalize", path_unary(path_normalize)},
        {"path.join", path_list(path_join)},
        {"path.resolve", path_list([](const std::vector<std::string>& parts, PathStyle style) {
             return path_resolve(parts, style);
         })},
        // Resources: nothing the pages can hold needs closing yet.
        {"resources.close", constant(nullptr)},
    };
    return table;
}

}  // namespace

const std::vector<std::string_view>& granted_ops()
{
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const auto& [name, op] : ops()) {
            out.emplace_back(name);
        }
        return out;
    }();
    return names;
}

bool is_granted_op(std::string_view op)
{
    return ops().find(op) != ops().end();
}

CommandResult run_framework_op(WindowSystem& windows, std::string_view caller, std::string_view op, const Json& args)
{
    const auto it = ops().find(op);
    if (it == ops().end()) {
        return make_error("operation " + std::string(op) + " not allowed");
    }
    std::string label(caller);
    if (args.is_object()) {
        if (const auto l = args.find("label"); l != args.end() && l->is_string()) {
            label = l->get<std::string>();
        }
    }
    const Json no_args = Json::object();
    return it->second(windows, windows.window(label), args.is_object() ? args : no_args);
}

}  // namespace varnel
