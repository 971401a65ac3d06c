// SPDX-License-Identifier: MIT
#include "capture/graphics_capture.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "util/guard.hpp"
#include "util/log.hpp"

namespace varnel {

namespace {

using namespace wgc;

// Two buffers: the latest frame is held while the next one is written.
constexpr int kPoolBuffers = 2;

// The code is cast to unsigned long so %lx prints eight digits: E_FAIL during "creating the
// capture session" reads "creating the capture session failed (0x80004005)". That hex text needs
// 11 of the 16 bytes, terminator included.
std::string hresult_text(const char* what, HRESULT result)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(result));
    return std::string(what) + " failed (" + hex + ")";
}

bool operator==(const SizeInt32& a, const SizeInt32& b) { return a.Width == b.Width && a.Height == b.Height; }

// What a session, its callbacks and its frames share.
struct SessionState {
    // Shared, because frames kept by a reader hold this state and may call the api after the layer
    // itself has gone.
    std::shared_ptr<CaptureApi> api;
    NativeWindowId window = 0;

    // Held through each callback and while the session stops, so no callback reaches the sink
    // after the session has gone. Taken before `mutex`, never while a frame is copied.
    std::mutex delivery;
    CaptureSink* sink = nullptr;  // null once stopping

    std::mutex mutex;  // the objects below
    std::unique_ptr<CaptureDevice> device;
    Ref<IGraphicsCaptureItem> item;
    Ref<IDirect3D11CaptureFramePool> pool;
    Ref<IGraphicsCaptureSession> session;
    Ref<IDirect3D11CaptureFrame> latest;
    // The size the pool's buffers were last requested at; frame_arrived compares each frame's
    // content size with it to notice a resize.
    SizeInt32 pool_size{};
    bool recreated = false;
    std::string failure;  // why the session ended, for copies of its frames
    // Atomic because GraphicsSession::ended() and frame_arrived read it without `mutex`, and
    // item_closed sets it before taking `mutex`.
    std::atomic<bool> ended{false};
    bool closed = false;

    // A lost device: a new one and the pool recreated on it, once; then the session ends.
    void device_lost_locked()
    {
        // The frame came from the lost device, so it goes before the device is replaced. Copies
        // then answer "no frame yet" until the new pool delivers one.
        latest.reset();
        if (recreated) {
            fail_locked("the graphics device was lost again");
            return;
        }
        // Set before the attempt, so a replacement that fails uses up the one retry as well.
        recreated = true;
        auto fresh = api->make_device();
        if (!fresh) {
            fail_locked("the graphics device was lost and no new one could be made: " + fresh.error());
            return;
        }
        // The pool has to be recreated on the new device, so the device is stored first. The pool
        // object stays the same, which keeps its FrameArrived registration and token valid.
        device = std::move(fresh).value();
        const HRESULT result = pool->Recreate(device->device(), kPixelFormatBgra8, kPoolBuffers, pool_size);
        if (FAILED(result)) {
            fail_locked(hresult_text("recreating the frame pool", result));
            return;
        }
        log_error("capture: the graphics device was lost; capturing on a new one");
    }

    // Call with `mutex` held. It only marks the end: frame_arrived and item_closed return early
    // from then on, the sink gets no on_closed, and the capture objects stay open until the
    // session's destructor closes them.
    void fail_locked(std::string why)
    {
        failure = std::move(why);
        latest.reset();
        ended = true;
    }

    // Closes the capture objects (the window's session and its pool), once.
    void close_locked()
    {
        // Both item_closed and the session's destructor come here; the flag turns the second call
        // into nothing.
        if (std::exchange(closed, true)) {
            return;
        }
        // Either pointer is null when start() failed before making that object. share() adds a
        // reference because the temporary Ref releases one when it goes.
        for (IInspectable* object : {static_cast<IInspectable*>(session.get()), static_cast<IInspectable*>(pool.get())}) {
            if (object != nullptr) {
                if (auto closable = Ref<IInspectable>::share(object).as<IClosable>()) {
                    closable->Close();
                }
            }
        }
        latest.reset();
    }
};

// One frame per window size: its pixels are the session's latest frame at copy time.
class GraphicsFrame final : public CapturedFrame {
public:
    // Width and height are those of the client area when the frame arrived. They stay fixed, and
    // copy() uses them to detect that the window has since changed.
    GraphicsFrame(std::shared_ptr<SessionState> state, std::uint32_t width, std::uint32_t height)
        : state_(std::move(state)), width_(width), height_(height)
    {
    }
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    Result<HudFrame> copy(const PixelRect& rect) const override
    {
        SessionState& state = *state_;
        // Only `mutex` is taken, not `delivery`, so a sink may call copy() from inside on_frame.
        // Holding it through the pixel copy keeps `latest` and `device` from being replaced
        // meanwhile.
        std::lock_guard lock(state.mutex);
        // Checked before anything else: once the session is destroyed its pool is null, and the
        // failure text set there stops a surviving frame here.
        if (!state.failure.empty()) {
            return make_error(state.failure);
        }
        if (!state.latest) {
            return make_error(state.ended ? "the window no longer exists" : "no frame yet");
        }
        SizeInt32 content{};
        if (FAILED(state.latest->get_ContentSize(&content))) {
            return make_error("the frame has no size");
        }
        // Asked again at copy time, since the latest frame may be newer than this object and the
        // window may have changed since.
        const auto client = state.api->client_area(state.window, content);
        if (!client) {
            return make_error("the window no longer exists");
        }
        // A caller picks `rect` from this object's size, so it means nothing at another size. A
        // 1280x720 frame is refused once the client area is 1920x1080, even if the rectangle would
        // still fit.
        if (client->width != width_ || client->height != height_ || rect.width == 0 || rect.height == 0 ||
            rect.x + rect.width > width_ || rect.y + rect.height > height_) {
            return make_error("the window changed size");
        }
        Ref<IDirect3DSurface> surface;
        if (const HRESULT result = state.latest->get_Surface(surface.put()); FAILED(result) || !surface) {
            return make_error(hresult_text("reading the frame's surface", result));
        }
        // `rect` is relative to the client area, the surface to the whole window. With the client
        // area at (8, 31), a rectangle at (100, 50) is read from (108, 81).
        auto crop = state.device->copy(surface.get(),
                                       PixelRect{client->x + rect.x, client->y + rect.y, rect.width, rect.height});
        // Device loss is looked for only after a failed copy. The first loss leaves `failure`
        // empty if the replacement worked, so this reading fails but later ones can succeed; other
        // errors are returned unchanged below.
        if (!crop && state.device->device_lost()) {
            state.device_lost_locked();
            return make_error(state.failure.empty() ? "the graphics device was lost" : state.failure);
        }
        return crop;
    }

private:
    std::shared_ptr<SessionState> state_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// A delegate object of ours: calls `on_event` with the state while the session lives.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, class Sender>
class Handler final : public Interface {
public:
    using Callback = void (*)(const std::shared_ptr<SessionState>&);
    // The state is held weakly: it owns the pool and the item, which own their handlers, so a
    // strong pointer would form a cycle that keeps them all alive.
    Handler(std::weak_ptr<SessionState> state, Callback on_event) : state_(std::move(state)), on_event_(on_event) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        // IAgileObject: the capture system may call from any thread.
        static constexpr GUID agile = make_guid(0x94ea2b94, 0xe9cc, 0x49e0, 0xc0ffee64ca8f5b90);
        if (same_guid(requested, Interface::iid) || same_guid(requested, kIidUnknown) || same_guid(requested, agile)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because `this` may be deleted before the return.
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Sender*, IInspectable*) override
    {
        guarded("capture event", [this] {
            // The locked pointer keeps the state alive for the whole callback, even if the session
            // is destroyed meanwhile.
            if (auto state = state_.lock()) {
                on_event_(state);
            }
        });
        return S_OK;
    }

private:
    // Private, so a handler can only be made with new and only Release() can destroy it.
    ~Handler() = default;
    std::weak_ptr<SessionState> state_;
    Callback on_event_;
    // Starts at one, the reference that the Ref made in start() takes over without an AddRef.
    std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

void log_path_once()
{
    static std::once_flag told;
    std::call_once(told, [] { log_error("capture: window images through Windows.Graphics.Capture"); });
}

void frame_arrived(const std::shared_ptr<SessionState>& shared)
{
    SessionState& state = *shared;
    // Held until the sink call returns. The sink must therefore not destroy the session from
    // on_frame or on_closed, as the destructor takes this same lock.
    std::lock_guard delivery(state.delivery);
    if (state.sink == nullptr || state.ended) {
        return;
    }
    std::optional<PixelRect> deliver;
    {
        // This scope ends before on_frame is called, so the sink can copy the frame at once
        // without deadlocking on `mutex`.
        std::lock_guard lock(state.mutex);
        Ref<IDirect3D11CaptureFrame> frame;
        const HRESULT result = state.pool->TryGetNextFrame(frame.put());
        if (FAILED(result)) {
            if (state.device->device_lost()) {
                state.device_lost_locked();
            }
            return;
        }
        if (!frame) {
            return;
        }
        SizeInt32 content{};
        // A frame without a usable size is dropped and the previous one stays the latest.
        if (FAILED(frame->get_ContentSize(&content)) || content.Width <= 0 || content.Height <= 0) {
            return;
        }
        // The previous frame goes back to the pool here.
        state.latest = std::move(frame);
        if (!(content == state.pool_size)) {
            // The window was resized: later frames at the new size.
            state.pool_size = content;
            state.pool->Recreate(state.device->device(), kPixelFormatBgra8, kPoolBuffers, content);
        }
        // Nothing comes back when the window has gone or shows no client area; the frame is then
        // kept as the latest but not announced.
        deliver = state.api->client_area(state.window, content);
    }
    if (deliver) {
        log_path_once();
        // The sink keeps only the latest frame object; a frame per arrival is cheap (no pixels).
        state.sink->on_frame(std::make_shared<GraphicsFrame>(shared, deliver->width, deliver->height));
    }
}

void item_closed(const std::shared_ptr<SessionState>& shared)
{
    SessionState& state = *shared;
    std::lock_guard delivery(state.delivery);
    // The exchange lets on_closed reach the sink at most once, and not at all after the session
    // has failed or begun stopping.
    if (state.sink == nullptr || state.ended.exchange(true)) {
        return;
    }
    {
        std::lock_guard lock(state.mutex);
        state.close_locked();
    }
    state.sink->on_closed();
}

class GraphicsSession final : public CaptureSession {
public:
    explicit GraphicsSession(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}
    // Stopping goes in two steps. Taking `delivery` waits for a running callback, and clearing the
    // sink makes later ones return before they want `mutex`. So holding `mutex` while the handlers
    // are removed cannot block them.
    ~GraphicsSession() override
    {
        {
            std::lock_guard delivery(state_->delivery);
            state_->sink = nullptr;
        }
        // Outside the delivery lock: removing a handler may wait for a callback in flight.
        std::lock_guard lock(state_->mutex);
        if (state_->pool && frame_token_) {
            state_->pool->remove_FrameArrived(*frame_token_);
        }
        if (state_->item && closed_token_) {
            state_->item->remove_Closed(*closed_token_);
        }
        state_->close_locked();
        // An earlier reason is kept. Frames that outlive the session report this text instead of
        // reaching for the released objects.
        if (state_->failure.empty()) {
            state_->failure = "the capture has stopped";
        }
        state_->session.reset();
        state_->pool.reset();
        state_->item.reset();
    }
    GraphicsSession(const GraphicsSession&) = delete;
    GraphicsSession& operator=(const GraphicsSession&) = delete;

    bool ended() const override { return state_->ended.load(); }

    // Call once per session. An error may leave things half made, with handlers already
    // registered; the destructor undoes whatever exists, so the caller only has to drop the
    // session.
    Result<void> start(NativeWindowId window, CaptureSink& sink)
    {
        SessionState& state = *state_;
        state.window = window;
        auto item = state.api->item_for_window(window);
        if (!item) {
            return make_error(item.error());
        }
        state.item = std::move(item).value();
        if (const HRESULT result = state.item->get_Size(&state.pool_size); FAILED(result)) {
            return make_error(hresult_text("reading the window's size", result));
        }
        if (state.pool_size.Width <= 0 || state.pool_size.Height <= 0) {
            return make_error("the window shows no image");
        }
        auto device = state.api->make_device();
        if (!device) {
            return make_error(device.error());
        }
        state.device = std::move(device).value();
        auto pool = state.api->make_frame_pool(state.device->device(), state.pool_size, kPoolBuffers);
        if (!pool) {
            return make_error(pool.error());
        }
        state.pool = std::move(pool).value();
        if (const HRESULT result = state.pool->CreateCaptureSession(state.item.get(), state.session.put());
            FAILED(result) || !state.session) {
            return make_error(hresult_text("creating the capture session", result));
        }
        // Neither is essential: older systems have no cursor switch, and the border stays where
        // the system requires it.
        if (auto cursor = state.session.as<IGraphicsCaptureSession2>()) {
            cursor->put_IsCursorCaptureEnabled(false);
        }
        if (auto border = state.session.as<IGraphicsCaptureSession3>()) {
            border->put_IsBorderRequired(false);
        }

        // Set before the handlers are registered, since a callback that finds no sink takes the
        // session for stopping and drops its event.
        state.sink = &sink;
        EventToken token{};
        auto on_frame = Ref<FrameArrivedHandler>(
            new Handler<FrameArrivedHandler, IDirect3D11CaptureFramePool>(state_, frame_arrived));
        if (const HRESULT result = state.pool->add_FrameArrived(on_frame.get(), &token); FAILED(result)) {
            return make_error(hresult_text("watching the frame pool", result));
        }
        // Stored at once, so the destructor removes this handler even if a later step fails;
        // `token` is reused for the Closed event.
        frame_token_ = token;
        auto on_closed =
            Ref<ItemClosedHandler>(new Handler<ItemClosedHandler, IGraphicsCaptureItem>(state_, item_closed));
        if (const HRESULT result = state.item->add_Closed(on_closed.get(), &token); FAILED(result)) {
            return make_error(hresult_text("watching the window", result));
        }
        closed_token_ = token;
        // Last, so both handlers are in place before the first frame can arrive.
        if (const HRESULT result = state.session->StartCapture(); FAILED(result)) {
            return make_error(hresult_text("starting the capture", result));
        }
        return {};
    }

private:
    std::shared_ptr<SessionState> state_;
    std::optional<EventToken> frame_token_;
    std::optional<EventToken> closed_token_;
};

}  // namespace

Result<std::unique_ptr<CaptureSession>> GraphicsCaptureLayer::start(NativeWindowId window, CaptureSink& sink)
{
    auto state = std::make_shared<SessionState>();
    state->api = api_;
    auto session = std::make_unique<GraphicsSession>(state);
    // On failure the session is destroyed on return, and its destructor clears the sink pointer,
    // so nothing refers to the caller's sink afterwards.
    if (auto started = session->start(window, sink); !started) {
        return make_error(started.error());
    }
    return std::unique_ptr<CaptureSession>(std::move(session));
}

}  // namespace varnel
