// SPDX-License-Identifier: MIT
// The Windows.Graphics.Capture layer driven through fakes of the system's objects (Wine has none of
// them): how a session is set up, frames and the HUD crop, the session's end with its object and
// with its window, a pool that delivers nothing, a lost graphics device, and failed starts.
#include "capture/graphics_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "hud_capture/hud_capture.hpp"
#include "hud_capture/hud_region.hpp"
#include "recording_sink.hpp"

namespace varnel {
namespace {

using namespace wgc;

// Objects of the fakes still alive: every reference the layer takes must be given back.
std::atomic<int> g_live{0};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A COM object implementing `Interfaces` (each an IInspectable); `refuse` lists ids it denies.
template <class... Interfaces>
class Fake : public Interfaces... {
public:
    // Construction counts up and ~Fake() counts down, so g_live shows leaked objects. The new
    // object starts with one reference, which belongs to the code that called new.
    Fake() { ++g_live; }
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override
    {
        *object = nullptr;
        // Each interface brings its own IInspectable base, so a direct cast would be ambiguous
        // with several of them. Going through First also gives the same pointer for every such
        // query, as COM's identity rule requires.
        if (same_guid(requested, kIidUnknown) || same_guid(requested, kIidInspectable)) {
            *object = static_cast<IInspectable*>(static_cast<First*>(this));
        }
        // The first matching interface wins. A refused id leaves *object null, which ends in
        // E_NOINTERFACE below, just as for an interface the object never had.
        auto offer = [&](void* as, const GUID& id) {
            if (*object == nullptr && same_guid(requested, id) && !refused(requested)) {
                *object = as;
            }
        };
        (offer(static_cast<Interfaces*>(this), Interfaces::iid), ...);
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        // This reference belongs to the caller, who must release it.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The result of the decrement is kept in a local because references_ must not be read
        // after delete this, nor after another thread may have released the last reference.
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

    // IUnknown and IInspectable are answered before this list is consulted, so listing them has no
    // effect.
    std::vector<GUID> refuse;

protected:
    // Virtual, so that delete this in Release() also runs the derived destructor, such as the one
    // of FakePool. Protected, so that outside code has to go through Release().
    virtual ~Fake() { --g_live; }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    bool refused(REFIID requested) const
    {
        for (const GUID& id : refuse) {
            if (same_guid(id, requested)) {
                return true;
            }
        }
        return false;
    }
    std::atomic<ULONG> references_{1};
};

// A frame's surface: one colour all over.
class FakeSurface final : public Fake<IDirect3DSurface> {
public:
    explicit FakeSurface(std::uint8_t colour) : shade(colour) {}
    HRESULT STDMETHODCALLTYPE get_Description(void*) override { return E_NOTIMPL; }
    // FakeDevice::copy() fills the crop with this value, so a single pixel tells a test which
    // frame the crop came from.
    const std::uint8_t shade;
};

// Its get_Surface() makes a new surface on each call and hands over that surface's first
// reference, so a caller that does not release it shows up in g_live.
class FakeFrame final : public Fake<IDirect3D11CaptureFrame> {
public:
    FakeFrame(SizeInt32 size, std::uint8_t shade) : size_(size), shade_(shade) {}
    HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface** value) override
    {
        *value = new FakeSurface(shade_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) override
    {
        *value = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) override
    {
        *value = size_;
        return S_OK;
    }

private:
    SizeInt32 size_;
    std::uint8_t shade_;
};

class FakeWinrtDevice final : public Fake<IDirect3DDevice> {
public:
    HRESULT STDMETHODCALLTYPE Trim() override { return S_OK; }
};

// One object answers for the base session, its two later interfaces and IClosable. Putting an
// interface's id in refuse makes it look like a system that lacks that interface.
class FakeSession final : public Fake<IGraphicsCaptureSession, IGraphicsCaptureSession2, IGraphicsCaptureSession3,
                                      IClosable> {
public:
    HRESULT STDMETHODCALLTYPE StartCapture() override
    {
        // Counted before the result is returned, so a start that fails is counted too.
        ++started;
        return start_result;
    }
    HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) override
    {
        *value = cursor;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) override
    {
        cursor = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean* value) override
    {
        *value = border;
        return S_OK;
    }
    // As for an app the system does not let drop the border.
    HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) override
    {
        if (border_locked) {
            // The border field keeps its value of 1, which a test can check after the refusal.
            return E_ACCESSDENIED;
        }
        border = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        // Counts calls rather than setting a flag, so that closing twice is visible.
        ++closed;
        return S_OK;
    }

    HRESULT start_result = S_OK;
    bool border_locked = false;
    int started = 0;
    int closed = 0;
    // Cursor and border both begin switched on; a 0 seen later proves that the layer turned them
    // off.
    boolean cursor = 1;
    boolean border = 1;
};

class FakeItem final : public Fake<IGraphicsCaptureItem> {
public:
    explicit FakeItem(SizeInt32 size) : size_(size) {}
    HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) override
    {
        *value = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) override
    {
        *value = size_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Closed(ItemClosedHandler* handler, EventToken* token) override
    {
        // Holding the handler here is what the tests look at to see whether the layer is still
        // registered.
        closed_handler = Ref<ItemClosedHandler>::share(handler);
        // The token is arbitrary but differs from the 3 that FakePool hands out, so giving a token
        // back to the wrong object fails the check in the remove method.
        token->value = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_Closed(EventToken token) override
    {
        EXPECT_EQ(token.value, 7);
        closed_handler.reset();
        return S_OK;
    }
    // The window goes: the system raises Closed.
    void close_window()
    {
        // The local reference keeps the handler alive during the call even if the call leads to
        // remove_Closed(), which resets the member. With no handler registered nothing happens.
        if (auto handler = closed_handler) {
            handler->Invoke(this, nullptr);
        }
    }

    Ref<ItemClosedHandler> closed_handler;

private:
    SizeInt32 size_;
};

// Stands for the frame pool and also owns the session it hands out. Tests set its fields to cause
// failures and read them to see what the layer did.
class FakePool final : public Fake<IDirect3D11CaptureFramePool, IClosable> {
public:
    HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice* device, INT32 format, INT32 buffers, SizeInt32 size) override
    {
        // The device pointer is stored without taking a reference, so it is good for comparing and
        // not for calling.
        recreated.push_back({device, size});
        EXPECT_EQ(format, kPixelFormatBgra8);
        EXPECT_EQ(buffers, 2);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) override
    {
        *result = nullptr;
        // A failure set by a test applies to one call: exchange returns it and puts S_OK back, so
        // the next call reads the queue again.
        if (next_result != S_OK) {
            return std::exchange(next_result, S_OK);
        }
        // An empty queue gives S_OK with a null frame, so the caller has to check the pointer as
        // well as the result. Otherwise the queue's reference to the frame passes to the caller.
        if (!queued.empty()) {
            *result = queued.front();
            queued.pop_front();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_FrameArrived(FrameArrivedHandler* handler, EventToken* token) override
    {
        // The failure comes before the handler is stored, so a refused registration leaves
        // frame_handler empty.
        if (FAILED(add_result)) {
            return add_result;
        }
        frame_handler = Ref<FrameArrivedHandler>::share(handler);
        token->value = 3;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventToken token) override
    {
        EXPECT_EQ(token.value, 3);
        frame_handler.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item, IGraphicsCaptureSession** result) override
    {
        EXPECT_NE(item, nullptr);
        // The added reference is for the caller. The pool keeps its own until it is destroyed, so
        // tests can still read the counters after the layer has let go of the session.
        session->AddRef();
        *result = session;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable** value) override
    {
        *value = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        ++closed;
        return S_OK;
    }

    // The system puts a frame in the pool and raises FrameArrived.
    void arrive(SizeInt32 size, std::uint8_t shade)
    {
        // The queue owns the frame's first reference until TryGetNextFrame() passes it on or
        // ~FakePool() releases it.
        queued.push_back(new FakeFrame(size, shade));
        // As in close_window(), the copy keeps the handler alive if it is removed during the call.
        // Without a handler the frame just stays queued.
        if (auto handler = frame_handler) {
            handler->Invoke(this, nullptr);
        }
    }

    // Made together with the pool, so a test can arrange refusals and results before the layer
    // starts anything.
    FakeSession* session = new FakeSession;
    Ref<FrameArrivedHandler> frame_handler;
    std::deque<IDirect3D11CaptureFrame*> queued;
    std::vector<std::pair<IDirect3DDevice*, SizeInt32>> recreated;
    HRESULT next_result = S_OK;
    HRESULT add_result = S_OK;
    int closed = 0;

protected:
    ~FakePool() override
    {
        // Frames that nobody took are released here; otherwise they would count as leaks in
        // g_live.
        for (auto* frame : queued) {
            frame->Release();
        }
        session->Release();
    }
};

#pragma GCC diagnostic pop

// What the fakes share with the test: the devices made, a loss to simulate, the copies asked for.
struct DeviceLog {
    std::mutex mutex;
    int made = 0;
    bool lost = false;
    std::vector<PixelRect> copies;
};

// Several devices may share one log, so a loss set there applies to the device in use, and the
// copies of all of them end up in one list.
class FakeDevice final : public CaptureDevice {
public:
    explicit FakeDevice(DeviceLog& log) : log_(log) {}
    ~FakeDevice() override { device_->Release(); }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // The pointer is lent without an added reference; it stays valid as long as this object holds
    // its own.
    IDirect3DDevice* device() const override { return device_; }
    bool device_lost() const override { return log_.lost; }
    Result<HudFrame> copy(IDirect3DSurface* surface, const PixelRect& rect) override
    {
        // A lost device fails before the copy is logged, so copies lists successful copies alone.
        if (log_.lost) {
            return make_error("copy failed (0x887a0005)");
        }
        // The rectangle is in coordinates of the whole window surface, so title bar and border are
        // already added to it.
        log_.copies.push_back(rect);
        HudFrame frame;
        frame.width = rect.width;
        frame.height = rect.height;
        // Four bytes per pixel, all set to the surface's shade: an 8x8 rectangle gives 256 bytes.
        // Widening the first factor makes the whole product std::size_t. The cast relies on the
        // surface coming from FakeFrame.
        frame.pixels.assign(std::size_t{rect.width} * rect.height * 4, static_cast<FakeSurface*>(surface)->shade);
        return frame;
    }

private:
    DeviceLog& log_;
    FakeWinrtDevice* device_ = new FakeWinrtDevice;
};

// The system as the layer sees it: one window of `window_size` with an 8-pixel frame and a title
// bar of 31 pixels around its client area.
class FakeApi final : public CaptureApi {
public:
    static constexpr std::uint32_t kBorder = 8;
    static constexpr std::uint32_t kTitleBar = 31;

    explicit FakeApi(SizeInt32 window_size) : item(new FakeItem(window_size)) {}
    ~FakeApi() override
    {
        // Gives back the first references from new. References the layer still holds keep the
        // objects alive, and g_live then shows them.
        item->Release();
        pool->Release();
    }
    FakeApi(const FakeApi&) = delete;
    FakeApi& operator=(const FakeApi&) = delete;

    Result<std::unique_ptr<CaptureDevice>> make_device() override
    {
        // Attempts are counted, including those that fail with device_error.
        ++devices.made;
        if (!device_error.empty()) {
            return make_error(device_error);
        }
        // A new device works, so making one ends the simulated loss. A test that wants a second
        // loss must set the flag again.
        devices.lost = false;
        return std::unique_ptr<CaptureDevice>(std::make_unique<FakeDevice>(devices));
    }
    Result<Ref<IGraphicsCaptureItem>> item_for_window(NativeWindowId window) override
    {
        if (window != kWindow) {
            return make_error("the window no longer exists");
        }
        return Ref<IGraphicsCaptureItem>::share(item);
    }
    Result<Ref<IDirect3D11CaptureFramePool>> make_frame_pool(IDirect3DDevice* device, SizeInt32 size,
                                                             int buffers) override
    {
        // The arguments are recorded before a possible failure, so they can be read either way.
        pool_device = device;
        pool_size = size;
        pool_buffers = buffers;
        if (!pool_error.empty()) {
            return make_error(pool_error);
        }
        return Ref<IDirect3D11CaptureFramePool>::share(pool);
    }
    std::optional<PixelRect> client_area(NativeWindowId, SizeInt32 content) override
    {
        // The window must be wider than 16 and higher than 39 pixels for any client area to
        // remain. The check also keeps the unsigned subtractions below from wrapping around.
        if (window_gone || content.Width <= static_cast<INT32>(2 * kBorder) ||
            content.Height <= static_cast<INT32>(kTitleBar + kBorder)) {
            return std::nullopt;
        }
        // For kWindowSize this gives x 8, y 31, width 1296 - 16 = 1280 and height 759 - 31 - 8 =
        // 720.
        return PixelRect{kBorder, kTitleBar, static_cast<std::uint32_t>(content.Width) - 2 * kBorder,
                         static_cast<std::uint32_t>(content.Height) - kTitleBar - kBorder};
    }

    static constexpr NativeWindowId kWindow = 0x1234;
    FakeItem* item;
    FakePool* pool = new FakePool;
    DeviceLog devices;
    std::string device_error;
    std::string pool_error;
    bool window_gone = false;
    IDirect3DDevice* pool_device = nullptr;
    SizeInt32 pool_size{};
    int pool_buffers = 0;
};

constexpr SizeInt32 kWindowSize{1296, 759};  // a 1280x720 client area in a framed window

class GraphicsCapture : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The order matters: frames kept by the sink go first, then the layer, then the fakes, and
        // g_live is read last. Sessions are locals of the test body and are gone by now.
        sink_.forget();
        layer_.reset();
        api_.reset();
        EXPECT_EQ(g_live.load(), 0) << "a reference to a capture object was never given back";
    }
    std::unique_ptr<CaptureSession> start()
    {
        auto session = layer_->start(FakeApi::kWindow, sink_);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded
        // here and the null result stops the test at its own ASSERT_TRUE.
        EXPECT_TRUE(session) << (session ? "" : session.error());
        return session ? std::move(session).value() : nullptr;
    }

    std::shared_ptr<FakeApi> api_ = std::make_shared<FakeApi>(kWindowSize);
    // The layer and the test share api_, so the test can change the fakes while a session runs.
    std::unique_ptr<GraphicsCaptureLayer> layer_ = std::make_unique<GraphicsCaptureLayer>(api_);
    RecordingSink sink_;
};

TEST_F(GraphicsCapture, ASessionCapturesTheWindowWithoutCursorOrBorderInAPoolOfTwo)
{
    auto session = start();
    ASSERT_TRUE(session);
    FakeSession& system_session = *api_->pool->session;
    EXPECT_EQ(system_session.started, 1);
    EXPECT_EQ(system_session.cursor, 0);
    EXPECT_EQ(system_session.border, 0);
    EXPECT_EQ(api_->pool_buffers, 2);
    EXPECT_EQ(api_->pool_size.Width, kWindowSize.Width);
    EXPECT_EQ(api_->pool_size.Height, kWindowSize.Height);
    ASSERT_TRUE(api_->pool->frame_handler);
    ASSERT_TRUE(api_->item->closed_handler);
    EXPECT_FALSE(session->ended());
    EXPECT_EQ(sink_.count(), 0u) << "no frame before the system delivers one";

    // Frames are the client area; the crop is taken below the title bar, from the latest frame.
    api_->pool->arrive(kWindowSize, 40);
    // The second shade differs from the first so that the pixel check below can tell the two
    // frames apart.
    api_->pool->arrive(kWindowSize, 90);
    ASSERT_GE(sink_.count(), 1u);
    const auto frame = sink_.last();
    EXPECT_EQ(frame->width(), 1280u);
    EXPECT_EQ(frame->height(), 720u);
    const auto region = hud_region(frame->width(), frame->height());
    ASSERT_TRUE(region);
    auto crop = frame->copy(*region);
    ASSERT_TRUE(crop) << crop.error();
    EXPECT_EQ(crop->width, region->width);
    EXPECT_EQ(crop->height, region->height);
    EXPECT_EQ(crop->pixels.front(), 90) << "the crop comes from the latest frame";
    // Two frames arrived but one copy was made: pixels are copied when a crop is asked for, not on
    // arrival.
    ASSERT_EQ(api_->devices.copies.size(), 1u);
    // The region counts from the client area's corner and the copy from the window's, so the copy
    // lies 8 pixels further right and 31 further down.
    EXPECT_EQ(api_->devices.copies[0].x, region->x + FakeApi::kBorder);
    EXPECT_EQ(api_->devices.copies[0].y, region->y + FakeApi::kTitleBar);
    EXPECT_TRUE(api_->pool->queued.empty()) << "every arrived frame is taken from the pool";

    // The rectangle ends at 1270 + 20 = 1290, past the client width of 1280, and gets the same
    // error as a crop from before a resize.
    auto outside = frame->copy(PixelRect{1270, 0, 20, 10});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "the window changed size");

    // A resized window: the pool follows, and frames of the old size no longer copy.
    const SizeInt32 larger{1936, 1119};
    // The client area is now 1936 - 16 = 1920 wide and 1119 - 39 = 1080 high.
    api_->pool->arrive(larger, 120);
    ASSERT_EQ(api_->pool->recreated.size(), 1u);
    EXPECT_EQ(api_->pool->recreated[0].second.Width, larger.Width);
    EXPECT_EQ(sink_.last()->width(), 1920u);
    // The region fits the larger window too, so the refusal comes from the frame's age and not
    // from the rectangle's bounds.
    auto stale = frame->copy(*region);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "the window changed size");
    auto fresh = sink_.last()->copy(PixelRect{0, 0, 4, 4});
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(fresh->pixels.front(), 120);
}

TEST_F(GraphicsCapture, ABorderTheSystemKeepsAndAnOlderSystemStillCapture)
{
    api_->pool->session->border_locked = true;
    // IGraphicsCaptureSession2 carries the cursor setting. Without it the start has to go on with
    // the cursor left as it is.
    api_->pool->session->refuse = {IGraphicsCaptureSession2::iid};
    auto session = start();
    ASSERT_TRUE(session);
    EXPECT_EQ(api_->pool->session->started, 1);
    EXPECT_EQ(api_->pool->session->border, 1);
    api_->pool->arrive(kWindowSize, 50);
    EXPECT_EQ(sink_.count(), 1u);
}

TEST_F(GraphicsCapture, DestroyingTheSessionClosesItAndNothingReachesTheSinkAfterwards)
{
    auto session = start();
    ASSERT_TRUE(session);
    api_->pool->arrive(kWindowSize, 60);
    ASSERT_EQ(sink_.count(), 1u);
    // A callback the system had already started when the session went.
    const Ref<FrameArrivedHandler> in_flight = api_->pool->frame_handler;
    // The two local references keep the handlers callable after the session has removed them from
    // the fakes.
    const Ref<ItemClosedHandler> closing = api_->item->closed_handler;

    session.reset();
    EXPECT_FALSE(api_->pool->frame_handler) << "FrameArrived handler removed";
    EXPECT_FALSE(api_->item->closed_handler) << "Closed handler removed";
    EXPECT_EQ(api_->pool->session->closed, 1);
    EXPECT_EQ(api_->pool->closed, 1);

    // Queued directly because arrive() would find no registered handler; the saved one is invoked
    // by hand instead.
    api_->pool->queued.push_back(new FakeFrame(kWindowSize, 70));
    in_flight->Invoke(api_->pool, nullptr);
    closing->Invoke(api_->item, nullptr);
    EXPECT_EQ(sink_.count(), 1u);
    EXPECT_EQ(sink_.closed(), 0);
    // The sink may keep a frame longer than the session lives, so a copy from it has to fail with
    // an error instead of reaching the stopped capture.
    auto copy = sink_.last()->copy(PixelRect{0, 0, 4, 4});
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "the capture has stopped");
}

TEST_F(GraphicsCapture, AWindowThatClosesEndsTheSessionOnce)
{
    auto session = start();
    ASSERT_TRUE(session);
    api_->pool->arrive(kWindowSize, 60);
    const auto frame = sink_.last();

    // Set before the event, so that a look at the client area from inside the Closed handler
    // already finds no window.
    api_->window_gone = true;
    api_->item->close_window();
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(sink_.closed(), 1);
    EXPECT_EQ(api_->pool->session->closed, 1) << "the capture stops with its window";
    EXPECT_EQ(api_->pool->closed, 1);
    // A second close and a late frame must change nothing, whether or not a handler is still
    // registered.
    api_->item->close_window();
    api_->pool->arrive(kWindowSize, 61);
    EXPECT_EQ(sink_.closed(), 1) << "the end is told once";
    EXPECT_EQ(sink_.count(), 1u) << "no frames after the end";
    auto copy = frame->copy(PixelRect{0, 0, 4, 4});
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "the window no longer exists");
    // Destroying a session that has already ended must not close the system's session a second
    // time.
    session.reset();
    EXPECT_EQ(api_->pool->session->closed, 1);
}

TEST_F(GraphicsCapture, APoolThatDeliversNothingLeavesTheReadingWithoutAFrame)
{
    // A window source with one visible window whose owner has the game's executable name, so
    // HudCapture finds FakeApi::kWindow and starts the layer on it.
    struct OneWindow final : GameWindowSource {
        std::vector<NativeWindowId> top_level_windows() override { return {FakeApi::kWindow}; }
        bool is_visible(NativeWindowId) override { return true; }
        std::vector<std::string> owner_image_paths(NativeWindowId) override
        {
            return {"C:\\Games\\HLL\\HLL-Win64-Shipping.exe"};
        }
    } windows;
    HudCapture capture(windows, *layer_);
    auto status = capture.ensure_capture();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, CaptureStatus::running);
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto crop = capture.crop_hud();
        // Waiting for a first frame is not an error: the result succeeds and holds an empty
        // optional.
        ASSERT_TRUE(crop) << crop.error();
        EXPECT_FALSE(crop->has_value());
    }
    // An arrival with nothing in the pool (the system may raise the event for a frame already taken).
    api_->pool->frame_handler->Invoke(api_->pool, nullptr);
    auto crop = capture.crop_hud();
    ASSERT_TRUE(crop);
    EXPECT_FALSE(crop->has_value());
    EXPECT_EQ(api_->pool->session->started, 1) << "a running session is not restarted while it waits";

    api_->pool->arrive(kWindowSize, 33);
    // The same HudCapture recovers by itself as soon as a frame arrives, without another
    // ensure_capture().
    crop = capture.crop_hud();
    ASSERT_TRUE(crop) << crop.error();
    ASSERT_TRUE(crop->has_value());
    EXPECT_EQ((*crop)->pixels.front(), 33);
    capture.stop_capture();
    EXPECT_EQ(api_->pool->closed, 1);
}

TEST_F(GraphicsCapture, ALostDeviceIsReplacedOnceAndASecondLossIsReported)
{
    auto session = start();
    ASSERT_TRUE(session);
    api_->pool->arrive(kWindowSize, 80);
    ASSERT_EQ(api_->devices.made, 1);

    api_->devices.lost = true;
    // The loss is noticed during this copy. The copy still fails, but the layer makes a second
    // device and recreates the pool with it at the old size, so the session goes on.
    auto lost = sink_.last()->copy(PixelRect{0, 0, 8, 8});
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), "the graphics device was lost");
    EXPECT_EQ(api_->devices.made, 2);
    ASSERT_EQ(api_->pool->recreated.size(), 1u);
    EXPECT_NE(api_->pool->recreated[0].first, nullptr);
    EXPECT_EQ(api_->pool->recreated[0].second.Width, kWindowSize.Width);
    EXPECT_FALSE(session->ended());

    // Frames from the new device copy again.
    api_->pool->arrive(kWindowSize, 81);
    auto again = sink_.last()->copy(PixelRect{0, 0, 8, 8});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->pixels.front(), 81);

    // Lost again, noticed as a frame arrives: the session ends and says why.
    api_->devices.lost = true;
    // TryGetNextFrame() returns this once, so the loss is met while taking a frame and not while
    // copying one.
    api_->pool->next_result = static_cast<HRESULT>(0x887A0005);  // DXGI_ERROR_DEVICE_REMOVED
    api_->pool->arrive(kWindowSize, 82);
    EXPECT_EQ(api_->devices.made, 2) << "one replacement only";
    EXPECT_TRUE(session->ended());
    // The failed arrival delivered no frame, so last() is still the one with shade 81; its copy
    // now reports why the session ended.
    auto reported = sink_.last()->copy(PixelRect{0, 0, 8, 8});
    ASSERT_FALSE(reported);
    EXPECT_EQ(reported.error(), "the graphics device was lost again");
    EXPECT_EQ(sink_.closed(), 0) << "the window has not gone";
}

TEST_F(GraphicsCapture, AFailedStartSaysWhyAndKeepsNothing)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*arrange)(FakeApi&);
        NativeWindowId window;
        std::string error;
    };
    // Each case makes one step of the start fail and names the exact error expected. The last two
    // have an HRESULT in the text: E_FAIL is 0x80004005 and E_ACCESSDENIED is 0x80070005.
    const Case cases[] = {
        {"window gone", [](FakeApi&) {}, 0x999, "the window no longer exists"},
        {"no device", [](FakeApi& api) { api.device_error = "making a Direct3D 11 device failed"; }, FakeApi::kWindow,
         "making a Direct3D 11 device failed"},
        {"no pool", [](FakeApi& api) { api.pool_error = "making the frame pool failed"; }, FakeApi::kWindow,
         "making the frame pool failed"},
        {"no event", [](FakeApi& api) { api.pool->add_result = E_FAIL; }, FakeApi::kWindow,
         "watching the frame pool failed (0x80004005)"},
        {"no start", [](FakeApi& api) { api.pool->session->start_result = E_ACCESSDENIED; }, FakeApi::kWindow,
         "starting the capture failed (0x80070005)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own fakes are alive during this test, so the count is compared with this
        // starting value and not with zero.
        const int live = g_live.load();
        {
            // Fresh fakes for each case keep one arranged failure from affecting the next. The
            // enclosing block destroys session, sink, layer and fakes before the count is checked.
            auto api = std::make_shared<FakeApi>(kWindowSize);
            c.arrange(*api);
            GraphicsCaptureLayer layer(api);
            RecordingSink sink;
            auto session = layer.start(c.window, sink);
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), c.error);
            EXPECT_FALSE(api->pool->frame_handler) << "no handler left behind";
            EXPECT_FALSE(api->item->closed_handler) << "no handler left behind";
        }
        EXPECT_EQ(g_live.load(), live) << "a reference to a capture object was never given back";
    }
}

}  // namespace
}  // namespace varnel
