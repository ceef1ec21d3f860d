/*
 * Each CSDL method here except Error appends its name to the shared recorder, and the two event
 * calls then take from its pending queue. A test therefore queues events before the code under
 * test asks for them, and reads the calls and texture fields afterwards. Nothing here clears the
 * recorder between uses.
 */
#include "recording_sdl.h"

#include "CSDL.h"

#include <cstdio>
#include <cstdlib>

CSDL sdl;
Recorder recorder;

namespace {
// Only the addresses matter: three separate objects give three distinct, non-null handles, which
// must not be dereferenced.
char windowTag, rendererTag, textureTag;

void Record(const char* call)
{
    recorder.calls.emplace_back(call);
}

// With nothing queued, `*event` stays as it was.
bool Take(SDL_Event* event)
{
    if (recorder.pending.empty()) return false;
    *event = recorder.pending.front();
    recorder.pending.pop_front();
    return true;
}
} // namespace

SDL_Window* FakeWindow()
{
    return reinterpret_cast<SDL_Window*>(&windowTag);
}
SDL_Renderer* FakeRenderer()
{
    return reinterpret_cast<SDL_Renderer*>(&rendererTag);
}
SDL_Texture* FakeTexture()
{
    return reinterpret_cast<SDL_Texture*>(&textureTag);
}

void CSDL::Init(Uint32)
{
    Record("Init");
}

SDL_Window* CSDL::CreateWindow(const char*, int, int, int, int, Uint32)
{
    Record("CreateWindow");
    return FakeWindow();
}

void CSDL::DestroyWindow(SDL_Window*)
{
    Record("DestroyWindow");
}

SDL_Renderer* CSDL::CreateRenderer(SDL_Window*, int, Uint32)
{
    Record("CreateRenderer");
    return FakeRenderer();
}

void CSDL::DestroyRenderer(SDL_Renderer*)
{
    Record("DestroyRenderer");
}
void CSDL::Quit()
{
    Record("Quit");
}
void CSDL::Delay(Uint32)
{
    Record("Delay");
}

int CSDL::PollEvent(SDL_Event* event)
{
    Record("PollEvent");
    // With two events queued, three polls return 1, 1 and 0, and all three are recorded.
    return Take(event) ? 1 : 0;
}

void CSDL::WaitEvent(SDL_Event* event)
{
    Record("WaitEvent");
    if (!Take(event)) {
        std::fprintf(stderr, "WaitEvent with no event queued would block forever\n");
        std::abort();
    }
}

void CSDL::SetRenderDrawColor(SDL_Renderer*, Uint8, Uint8, Uint8, Uint8)
{
    Record("SetRenderDrawColor");
}

void CSDL::RenderClear(SDL_Renderer*)
{
    Record("RenderClear");
}
void CSDL::RenderPresent(SDL_Renderer*)
{
    Record("RenderPresent");
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer*, Uint32 format, int, int, int)
{
    recorder.textureFormat = format;
    Record("CreateTexture");
    return FakeTexture();
}

void CSDL::UpdateTexture(SDL_Texture*, const SDL_Rect*, const void* pixels, int pitch)
{
    // Only the pointer is kept, so the pixels can be read only while the caller's buffer lives,
    // and show its present content.
    recorder.uploaded = pixels;
    recorder.uploadedPitch = pitch;
    Record("UpdateTexture");
}

void CSDL::DestroyTexture(SDL_Texture*)
{
    Record("DestroyTexture");
}

void CSDL::RenderCopy(SDL_Renderer*, SDL_Texture*, const SDL_Rect*, const SDL_Rect*)
{
    Record("RenderCopy");
}

// The create calls above never return null, so checking their results cannot lead here.
void CSDL::Error(const char* name)
{
    std::fprintf(stderr, "unexpected failure path: %s\n", name);
    std::abort();
}
