// CColor, CScreen and CEvents, with CSDL replaced by the recorder in recording_sdl.cpp.

#include "CColor.h"
#include "CEvents.h"
#include "CScreen.h"
#include "recording_sdl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The colour's bytes read as the little-endian word that ARGB8888 means, 0xAARRGGBB, whatever
// the byte order of the machine running the test.
Uint32 Packed(CColor color)
{
    Uint8 bytes[4];
    std::memcpy(bytes, &color, sizeof bytes);
    return Uint32(bytes[3]) << 24 | Uint32(bytes[2]) << 16 | Uint32(bytes[1]) << 8 | bytes[0];
}

// The texture format SDL is told: bytes b, g, r, a in memory, which read as a word in the
// machine's own order are ARGB8888 on a little-endian machine and BGRA8888 on a big-endian one.
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
const Uint32 kTextureFormat = SDL_PIXELFORMAT_ARGB8888;
#else
const Uint32 kTextureFormat = SDL_PIXELFORMAT_BGRA8888;
#endif

TEST(CColorTest, PacksAsArgbWordWithBytesInBgraOrder)
{
    struct Case {
        CColor color;
        Uint32 packed;
    };
    const Case cases[] = {
        {CColor(), 0xFF000000},
        {CColor(0, 0, 0, 255), 0xFF000000},
        {CColor(255, 255, 255, 255), 0xFFFFFFFF},
        {CColor(0x12, 0x34, 0x56, 0x78), 0x78123456},
        {CColor(255, 0, 0, 0), 0x00FF0000},
        {CColor(SDL_SwapLE32(0x78123456)), 0x78123456}, // a little-endian word, stored whole
        {CColor(Uint32{0}), 0x00000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Packed(c.color), c.packed) << std::hex << c.packed;
    }
    const Uint32 word = 0x78123456;
    const CColor stored(word);
    EXPECT_EQ(std::memcmp(&stored, &word, sizeof word), 0) << "stored whole, in machine order";
    const CColor color(0x12, 0x34, 0x56, 0x78);
    const auto* bytes = reinterpret_cast<const Uint8*>(&color);
    EXPECT_EQ(bytes[0], 0x56); // blue first in memory
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x78);
}

class CScreenTest : public testing::Test {
protected:
    void SetUp() override { recorder = Recorder{}; }

    // Open, optionally with a buffer, then forget the calls that took.
    void OpenScreen(bool withBuffer, int width = 640, int height = 480)
    {
        testScreen.Open("Veltrano", width, height);
        if (withBuffer) {
            testScreen.CreateBuffer();
        }
        recorder.calls.clear();
    }

    // Every pixel of the buffer, as packed words.
    std::vector<Uint32> AllPixels() const
    {
        std::vector<Uint32> all;
        for (int y = 0; y < testScreen.height; ++y) {
            for (int x = 0; x < testScreen.width; ++x) {
                all.push_back(Packed(testScreen.GetPixel(x, y)));
            }
        }
        return all;
    }

    CScreen testScreen;
};

// The texture takes the buffer's bytes as they lie in memory, on either byte order.
TEST_F(CScreenTest, OpenAndCreateBufferMakeTheWindowRendererAndTexture)
{
    testScreen.Open("Veltrano", 640, 480);
    testScreen.CreateBuffer();
    EXPECT_EQ(recorder.calls, (Calls{"Init", "CreateWindow", "CreateRenderer", "CreateTexture"}));
    EXPECT_EQ(recorder.textureFormat, kTextureFormat);
    EXPECT_EQ(CColor::format, kTextureFormat);
    testScreen.Close();
}

TEST_F(CScreenTest, NewBufferIsAllZeroBytesNotTheDefaultColour)
{
    OpenScreen(true, 7, 5);
    EXPECT_EQ(AllPixels(), std::vector<Uint32>(35, 0x00000000));
    testScreen.Close();
}

TEST_F(CScreenTest, BufferClearMakesNoSdlCallAndFillsEveryPixel)
{
    OpenScreen(true, 7, 5);
    testScreen.Clear(CColor(0, 0, 0, 255));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(AllPixels(), std::vector<Uint32>(35, 0xFF000000));
    testScreen.Close();
}

// The SDL calls each operation makes, in order, with and without a buffer.
TEST_F(CScreenTest, ClearPresentAndCloseCallSdlAsTheModeRequires)
{
    struct Mode {
        bool buffer;
        Calls clear, present, close;
    };
    const Mode modes[] = {
        {true,
         {},
         {"UpdateTexture", "RenderCopy", "RenderPresent"},
         {"DestroyTexture", "DestroyRenderer", "DestroyWindow", "Quit"}},
        {false,
         {"SetRenderDrawColor", "RenderClear"},
         {"RenderPresent"},
         {"DestroyRenderer", "DestroyWindow", "Quit"}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.buffer ? "buffer mode" : "direct mode");
        testScreen = CScreen{}; // a closed screen is not used again
        OpenScreen(mode.buffer);
        testScreen.Clear(CColor(1, 2, 3, 4));
        EXPECT_EQ(recorder.calls, mode.clear);
        recorder.calls.clear();
        testScreen.Present();
        EXPECT_EQ(recorder.calls, mode.present);
        recorder.calls.clear();
        testScreen.Close();
        EXPECT_EQ(recorder.calls, mode.close);
    }
}

TEST_F(CScreenTest, PresentUploadsTheBufferAsItStands)
{
    OpenScreen(true, 10, 4);
    testScreen.Clear(CColor(0, 0, 0, 255));
    testScreen.SetPixel(3, 2, CColor(255, 255, 255, 255));
    testScreen.Present();
    const auto* uploaded = static_cast<const CColor*>(recorder.uploaded);
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(recorder.uploadedPitch, 10 * 4) << "a row of the buffer, in bytes";
    EXPECT_EQ(Packed(uploaded[23]), 0xFFFFFFFF);
    EXPECT_EQ(Packed(uploaded[22]), 0xFF000000);
    EXPECT_EQ(Packed(uploaded[39]), 0xFF000000);
    testScreen.Close();
}

class CEventsTest : public testing::Test {
protected:
    void SetUp() override { recorder = Recorder{}; }

    CEvents testEvents;
};

SDL_Event Event(Uint32 type)
{
    SDL_Event event{};
    event.type = type;
    return event;
}

SDL_Event Motion(int x, int y)
{
    SDL_Event event = Event(SDL_MOUSEMOTION);
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event WindowEvent(Uint8 what)
{
    SDL_Event event = Event(SDL_WINDOWEVENT);
    event.window.event = what;
    return event;
}

// Poll and Wait each take one event at most: a quit behind another event waits for the next
// call. Quit latches: what comes after it does not clear it, and mouse motion still counts. Wait
// sleeps in SDL's WaitEvent, never polls.
TEST_F(CEventsTest, EachCallHandlesOneEventAndQuitLatches)
{
    // What the program sees after a call.
    struct State {
        bool quit;
        int mouseX, mouseY;
        bool repaint;
    };
    struct Case {
        const char* name;
        bool wait; // Wait, else Poll
        std::vector<SDL_Event> queued;
        std::vector<State> afterEachCall;
    };
    const Case cases[] = {
        {"Poll with nothing pending", false, {}, {{false, 0, 0, false}}},
        {"Poll: motion, then quit",
         false,
         {Motion(5, 6), Event(SDL_QUIT)},
         {{false, 5, 6, false}, {true, 5, 6, false}}},
        {"Poll: quit, then motion and a key, then nothing",
         false,
         {Event(SDL_QUIT), Motion(7, 8), Event(SDL_KEYDOWN)},
         {{true, 0, 0, false}, {true, 7, 8, false}, {true, 7, 8, false}, {true, 7, 8, false}}},
        {"Wait: exposure, motion, quit",
         true,
         {WindowEvent(SDL_WINDOWEVENT_EXPOSED), Motion(3, 4), Event(SDL_QUIT)},
         {{false, 0, 0, true}, {false, 3, 4, false}, {true, 3, 4, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder = Recorder{};
        recorder.pending.assign(c.queued.begin(), c.queued.end());
        testEvents = CEvents{};
        for (std::size_t call = 0; call < c.afterEachCall.size(); ++call) {
            SCOPED_TRACE("after call " + std::to_string(call + 1));
            c.wait ? testEvents.Wait() : testEvents.Poll();
            const State& state = c.afterEachCall[call];
            EXPECT_EQ(recorder.pending.size(),
                      c.queued.size() - std::min(call + 1, c.queued.size()));
            EXPECT_EQ(testEvents.QuitRequested(), state.quit);
            EXPECT_EQ(testEvents.mouseX, state.mouseX);
            EXPECT_EQ(testEvents.mouseY, state.mouseY);
            EXPECT_EQ(testEvents.TakeRepaintRequest(), state.repaint);
        }
        EXPECT_EQ(recorder.calls,
                  Calls(c.afterEachCall.size(), c.wait ? "WaitEvent" : "PollEvent"));
    }
}

// An exposure asks for the buffer again, and so does the focus (a window manager may have shown
// the first frame wrong); other window events, and other events, do not.
TEST_F(CEventsTest, ExposureAndFocusAskForOneRepaint)
{
    struct Case {
        SDL_Event event;
        bool repaint;
    };
    const Case cases[] = {
        {WindowEvent(SDL_WINDOWEVENT_EXPOSED), true},
        {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), true},
        {WindowEvent(SDL_WINDOWEVENT_SHOWN), false},
        {WindowEvent(SDL_WINDOWEVENT_MOVED), false},
        {WindowEvent(SDL_WINDOWEVENT_MINIMIZED), false},
        {Motion(1, 2), false},
    };
    for (const Case& c : cases) {
        recorder.pending.push_back(c.event);
        testEvents.Poll();
        EXPECT_EQ(testEvents.TakeRepaintRequest(), c.repaint) << "case " << &c - cases;
        EXPECT_FALSE(testEvents.TakeRepaintRequest()) << "a request is taken only once";
    }
}

} // namespace
