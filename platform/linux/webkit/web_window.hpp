// SPDX-License-Identifier: MIT
#pragma once
// One GTK toplevel holding one WebKit view, as the core's Window.

#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ports/window_system.hpp"
#include "shell/app_config.hpp"

namespace varnel {

class WebWindow : public Window {
public:
    // Builds the toplevel from its definition; it stays hidden. `related` (may be null) is a view
    // whose web process the new view shares.
    WebWindow(const WindowDefinition& definition, WebKitUserContentManager* content, WebKitSettings* settings,
              WebKitWebView* related, GdkPixbuf* icon);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const override { return label_; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> set_focus() override;
    Result<void> close() override;
    Result<void> minimize() override;
    Result<void> toggle_maximize() override;
    Result<void> start_dragging() override;
    Result<void> set_ignore_cursor_events(bool ignore) override;
    Result<bool> is_visible() override;
    Result<bool> is_focused() override;
    Result<bool> is_maximized() override;
    Result<bool> is_minimized() override;
    Result<PhysicalPosition> outer_position() override;
    Result<PhysicalPosition> inner_position() override;
    Result<PhysicalSize> outer_size() override;
    Result<PhysicalSize> inner_size() override;
    Result<double> scale_factor() override;
    Result<std::string> title() override;
    void set_close_handler(std::function<CloseDecision()> handler) override { close_handler_ = std::move(handler); }

    WebKitWebView* view() const { return view_; }
    // A menu bar above the page, whose accelerators `accel` carries; null takes it away.
    void set_menu_bar(GtkWidget* bar, GtkAccelGroup* accel);
    WebKitUserContentManager* content() const { return content_; }
    bool alive() const { return window_ != nullptr; }

private:
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

    std::string label_;
    GtkWidget* window_ = nullptr;  // owned by GTK; null once destroyed
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::function<CloseDecision()> close_handler_;
    bool ignores_cursor_ = false;
    GdkWindowState state_ = static_cast<GdkWindowState>(0);
    GtkWidget* box_ = nullptr;  // holds the menu bar and the view once a page has asked for a bar
    GtkWidget* menu_bar_ = nullptr;
    GtkAccelGroup* accel_ = nullptr;
};

}  // namespace varnel
