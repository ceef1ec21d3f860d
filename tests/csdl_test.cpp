// CSDL's checks, with the SDL library replaced by the stand-in in fake_sdl.cpp.

#include "CSDL.h"
#include "child_process.h"
#include "fake_sdl.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(0x10);
SDL_Renderer* const kRenderer = reinterpret_cast<SDL_Renderer*>(0x20);
SDL_Texture* const kTexture = reinterpret_cast<SDL_Texture*>(0x30);

struct CheckedCall {
    const char* name; // as the error line prints it
    bool returnsHandle;
    int success;      // the int result that means success (unused for handles)
    std::function<void()> call;
};

const std::vector<CheckedCall>& CheckedCalls()
{
    static SDL_Event event;
    static const Uint32 pixel = 0;
    static const std::vector<CheckedCall> calls = {
        {"CSDL::Init", false, 0, [] { sdl.Init(SDL_INIT_VIDEO); }},
        {"CSDL::CreateWindow", true, 0, [] { sdl.CreateWindow("t", 0, 0, 64, 48, 0); }},
        {"CSDL::CreateRenderer", true, 0, [] { sdl.CreateRenderer(kWindow, -1, 0); }},
        {"CSDL::CreateTexture", true, 0,
         [] { sdl.CreateTexture(kRenderer, SDL_PIXELFORMAT_ARGB8888, 0, 64, 48); }},
        {"CSDL::SetRenderDrawColor", false, 0, [] { sdl.SetRenderDrawColor(kRenderer, 1, 2, 3, 4); }},
        {"CSDL::RenderClear", false, 0, [] { sdl.RenderClear(kRenderer); }},
        {"CSDL::UpdateTexture", false, 0, [] { sdl.UpdateTexture(kTexture, nullptr, &pixel, 4); }},
        {"CSDL::RenderCopy", false, 0, [] { sdl.RenderCopy(kRenderer, kTexture, nullptr, nullptr); }},
        {"CSDL::WaitEvent", false, 1, [] { sdl.WaitEvent(&event); }},
    };
    return calls;
}

// The failing results of a call: null for a handle; for an int, every value but success,
// of either sign.
std::vector<int> FailingResults(const CheckedCall& c)
{
    if (c.returnsHandle) {
        return {0};
    }
    return c.success == 0 ? std::vector<int>{-1, 1, 42} : std::vector<int>{0};
}

class CSDLTest : public testing::Test {
protected:
    void SetUp() override { fake = FakeSdl{}; }
};

TEST_F(CSDLTest, EveryCheckedCallPrintsOneLineAndExitsOnFailure)
{
    for (const CheckedCall& c : CheckedCalls()) {
        for (int result : FailingResults(c)) {
            SCOPED_TRACE(std::string(c.name) + " with result " + std::to_string(result));
            fake = FakeSdl{};
            fake.nullHandles = c.returnsHandle;
            fake.intResult = c.returnsHandle ? 0 : result;
            fake.error = "Boom: device lost";
            const ChildResult child = RunInChild(c.call);
            EXPECT_EQ(child.status, 1);
            // Exactly one line, and nothing after the failed call ran.
            EXPECT_EQ(child.output, std::string("Error in ") + c.name + " : Boom: device lost\n");
        }
    }
}

TEST_F(CSDLTest, EveryCheckedCallReturnsQuietlyOnSuccess)
{
    for (const CheckedCall& c : CheckedCalls()) {
        SCOPED_TRACE(c.name);
        fake.intResult = c.success;
        const ChildResult child = RunInChild(c.call);
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.output, "returned\n");
    }
}

TEST_F(CSDLTest, EmptyErrorTextStillGivesTheWholeLine)
{
    fake.intResult = -1;
    fake.error = "";
    const ChildResult child = RunInChild([] { sdl.RenderCopy(kRenderer, kTexture, nullptr, nullptr); });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.output, "Error in CSDL::RenderCopy : \n");
}

TEST_F(CSDLTest, PollEventPassesSdlsResultThrough)
{
    SDL_Event event;
    for (int pending : {0, 1}) {
        fake.intResult = pending;
        EXPECT_EQ(sdl.PollEvent(&event), pending);
    }
}

// SDL falls back to a driver that shows nothing when no display can be reached. That is an
// Init failure, unless the user named that driver in SDL_VIDEODRIVER.
TEST_F(CSDLTest, InitRefusesAVideoDriverThatShowsNoWindowUnlessNamed)
{
    struct Case {
        const char* driver;
        const char* requested;
        bool fails;
    };
    const Case cases[] = {
        {"x11", nullptr, false},
        {"wayland", nullptr, false},
        {"offscreen", nullptr, true},
        {"dummy", nullptr, true},
        {"offscreen", "x11", true},
        {"offscreen", "offscreenx", true},
        {"offscreen", "", true},
        {"offscreen", "offscreen", false},
        {"dummy", "DUMMY", false},
        {"offscreen", "x11,offscreen", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " with SDL_VIDEODRIVER=" +
                     (c.requested ? c.requested : "(unset)"));
        fake.videoDriver = c.driver;
        fake.videoDriverHint = c.requested;
        const ChildResult child = RunInChild([] { sdl.Init(SDL_INIT_VIDEO); });
        if (c.fails) {
            EXPECT_EQ(child.status, 1);
            EXPECT_EQ(child.output, std::string("Error in CSDL::Init : No display to show the window "
                                                "on (SDL fell back to its ") +
                                        c.driver +
                                        " video driver; set DISPLAY or WAYLAND_DISPLAY)\n");
        } else {
            EXPECT_EQ(child.status, 0);
            EXPECT_EQ(child.output, "returned\n");
        }
    }
}

} // namespace
