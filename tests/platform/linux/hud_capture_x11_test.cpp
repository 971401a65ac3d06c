// SPDX-License-Identifier: MIT
// The X11 window search and capture against a real X server and the fake game.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/proc_image.hpp"
#include "hud_capture/hud_capture.hpp"
#include "hud_platform.hpp"
#include "hud_recog/hud_recogniser.hpp"

// Starts the fake game as a child process, lets HudCapture find and capture its window on the X
// display, and checks the number recognised in the cropped frame. The tests steer the game over
// two pipes: one command line goes in and one answer line comes back before the test goes on. The
// fixture owns the window source, the capture layer and the OCR engines, while each test that
// needs a game starts its own, whose destructor ends the process. Without a display or the built
// game the tests are skipped.
extern char** environ;

namespace varnel {
namespace {

namespace fs = std::filesystem;

// The file name matters, since the search goes by it: the loader test below runs a copy under
// another name, which is found only when argv[0] carries this one.
const fs::path kFakeGame = fs::path(TEST_BINARY_DIR) / "tools/fake_game/HLL-Win64-Shipping.exe";

// The fake game as a child process, driven through its stdin and stdout.
class FakeGame {
public:
    // `program` is the file that runs and `argv0` only the name it is told, so a test can imitate
    // a loader. A failed start does not throw: no ready line comes and wait_ready() returns 0.
    FakeGame(const fs::path& program, const std::string& argv0, std::vector<std::string> args = {})
    {
        int to_child[2];
        int from_child[2];
        // O_CLOEXEC keeps the raw pipe ends out of the child; the dup2 copies lose the flag, so it
        // gets just its stdin and stdout. Holding the write end of its own stdin, it would never
        // see end of file there.
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        std::vector<std::string> argv_text{argv0};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `argv_text`, which must be complete by now: a
        // later insert could move them.
        for (auto& a : argv_text) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // Passing on `environ` gives the game the test's own environment, DISPLAY included.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. If it kept the write end of the output pipe,
        // read_line() would not see end of file once the game has exited.
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }
    ~FakeGame()
    {
        // The check matters because kill() with -1 would signal every process the user may signal.
        // waitpid then reaps the child, so no zombie stays behind.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(in_);
        close(out_);
    }
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    pid_t pid() const { return pid_; }

    // Sends a command and returns the game's answer line (empty on timeout).
    std::string command(const std::string& line)
    {
        const std::string text = line + "\n";
        (void)!write(in_, text.data(), text.size());
        return read_line();
    }
    // The first line: "ready 0xID".
    Window wait_ready()
    {
        const auto line = read_line();
        // Base 16 accepts the 0x prefix, so "ready 0x1a" gives 26. Any other line, or none, gives
        // 0, which X never uses for a window.
        return line.rfind("ready ", 0) == 0 ? std::stoul(line.substr(6), nullptr, 16) : 0;
    }
    void wait_exit()
    {
        // For a game that was told to quit. Clearing `pid_` keeps the destructor from signalling a
        // number that the system may have given to another process.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::string read_line()
    {
        // Reads one byte at a time so that nothing after the newline is taken from the pipe. Each
        // poll lasts at most 100 ms, so the ten-second deadline holds even when the game is
        // silent. On timeout or end of file the caller gets what has come so far, which may be
        // part of a line.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (read(out_, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line.push_back(c);
        }
        return line;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

class X11Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display";
        }
        if (!fs::exists(kFakeGame)) {
            GTEST_SKIP() << "fake game not built: " << kFakeGame;
        }
    }

    // Polls until the capture has a crop (the first frame comes shortly after the session starts).
    std::optional<HudFrame> wait_crop()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            auto crop = capture_.crop_hud();
            // An error and a missing crop are treated alike: both are tried again until the
            // deadline.
            if (crop.ok() && crop->has_value()) {
                return std::move(**crop);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    RedMilReading read()
    {
        auto crop = wait_crop();
        return crop ? recognise_hud(*crop, engines_) : status_only("no crop");
    }

    std::unique_ptr<GameWindowSource> windows_ = make_game_window_source();
    std::unique_ptr<CaptureLayer> layer_ = make_capture_layer();
    // Made from the objects that the two pointers above own, so it must be declared after them:
    // members are built in this order and destroyed in reverse.
    HudCapture capture_{*windows_, *layer_};
    OcrEngineCell engines_{create_ocr_engine};
};

TEST_F(X11Capture, FindsTheGameByItsExecutableAndReadsItsHudLive)
{
    FakeGame game(kFakeGame, kFakeGame.string(), {"--value", "1180"});
    const Window window = game.wait_ready();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(capture_.find_game_window(), NativeWindowId{window});

    ASSERT_EQ(*capture_.ensure_capture(), CaptureStatus::running);
    const auto crop = wait_crop();
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width, 576u);
    EXPECT_EQ(crop->height, 91u);
    EXPECT_EQ(read().value, 1180);

    // Frames follow the window's content without a new session.
    ASSERT_EQ(game.command("value 742"), "shown 742");
    EXPECT_EQ(read().value, 742);
}

TEST_F(X11Capture, ACoveredWindowStillGivesItsOwnPixels)
{
    FakeGame game(kFakeGame, kFakeGame.string(), {"--value", "1234"});
    ASSERT_NE(game.wait_ready(), 0u);
    ASSERT_EQ(*capture_.ensure_capture(), CaptureStatus::running);
    // Having a crop before the cover goes up shows that the session already delivers frames.
    ASSERT_TRUE(wait_crop());

    // A plain white window over the whole screen, on a connection of the test's own.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attributes{};
    // Keeps the window manager out of it, so the cover gets the position, size and stacking asked
    // for.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(d, screen);
    const Window cover = XCreateWindow(d, RootWindow(d, screen), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, cover);
    // Waits until the server has handled the mapping, so the game draws its next value only after
    // the cover is up.
    XSync(d, False);
    ASSERT_EQ(game.command("value 1301"), "shown 1301");
    // 1301 was first drawn under the cover, so it cannot come from an earlier frame, which would
    // read 1234.
    EXPECT_EQ(read().value, 1301);
    XDestroyWindow(d, cover);
    XCloseDisplay(d);
}

TEST_F(X11Capture, AnUnmappedWindowKeepsItsLastFrameAndAClosedOneEndsTheSession)
{
    FakeGame game(kFakeGame, kFakeGame.string(), {"--value", "955"});
    ASSERT_NE(game.wait_ready(), 0u);
    ASSERT_EQ(*capture_.ensure_capture(), CaptureStatus::running);
    ASSERT_TRUE(wait_crop());

    ASSERT_EQ(game.command("hide"), "hidden");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the unmap reach the session
    // The window shows nothing while unmapped, so 955 has to come from the last frame the session
    // kept.
    EXPECT_EQ(read().value, 955);

    ASSERT_EQ(game.command("show"), "mapped");
    ASSERT_EQ(game.command("value 960"), "shown 960");
    EXPECT_EQ(read().value, 960);

    (void)game.command("quit");
    game.wait_exit();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Starts as running so that the checks after the loop fail if no_window is never reported.
    Result<CaptureStatus> status = CaptureStatus::running;
    while (std::chrono::steady_clock::now() < deadline) {
        // The session learns of the closed window with some delay, so it is asked again until it
        // says so. An error on the way does not end the loop; only the last result is judged.
        status = capture_.ensure_capture();
        if (status.ok() && *status == CaptureStatus::no_window) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, CaptureStatus::no_window);
    // Unlike hiding, closing drops the last frame, so no old value can be read.
    EXPECT_FALSE(capture_.crop_hud()->has_value());
}

TEST_F(X11Capture, AWindowsPathAsArgv0IsFoundUnderAnyLoaderAndWithoutWmPid)
{
    // What a compatibility layer looks like: the loader runs, argv[0] is the Windows path.
    const fs::path dir = fs::temp_directory_path() / ("hud-loader-" + std::to_string(getpid()));
    // The process id in the name keeps test programs that run at the same time out of each other's
    // directory.
    fs::create_directories(dir);
    const fs::path loader = dir / "wine64-preloader";
    fs::copy_file(kFakeGame, loader, fs::copy_options::overwrite_existing);
    {
        FakeGame game(loader, "C:\\Games\\HLL\\Binaries\\Win64\\HLL-Win64-Shipping.exe", {"--no-pid"});
        const Window window = game.wait_ready();
        ASSERT_NE(window, 0u);
        const auto paths = process_image_paths(game.pid());
        // The executable's bare file name comes first, then argv[0] exactly as given, backslashes
        // included. Only the second one names the game here.
        EXPECT_EQ(paths, (std::vector<std::string>{"wine64-preloader",
                                                   "C:\\Games\\HLL\\Binaries\\Win64\\HLL-Win64-Shipping.exe"}));
        EXPECT_EQ(capture_.find_game_window(), NativeWindowId{window}) << "owner found through X-Resource";
    }
    {
        // The same program under the same loader name, but now neither path names the game. The
        // first game went with its scope, so no window of it is left to be found.
        FakeGame other(loader, "/usr/bin/not-the-game");
        ASSERT_NE(other.wait_ready(), 0u);
        EXPECT_EQ(capture_.find_game_window(), std::nullopt);
    }
    fs::remove_all(dir);
}

TEST_F(X11Capture, StartingOnAWindowThatIsGoneFails)
{
    struct NullSink : CaptureSink {
        void on_frame(std::shared_ptr<const CapturedFrame>) override {}
        void on_closed() override {}
    } sink;
    // The layer has to report this at once as an error; a session on such a window would leave the
    // caller waiting for frames.
    const auto started = layer_->start(0x1FFFFF, sink);
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("no longer exists"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace varnel
