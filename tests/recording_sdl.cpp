#include "recording_sdl.h"

#include "CSDL.h"

#include <cstdio>
#include <cstdlib>

CSDL sdl;
Recorder recorder;

namespace {
char windowTag, rendererTag, textureTag;

std::string Name(const void* handle)
{
    if (handle == nullptr) return "null";
    if (handle == &windowTag) return "window";
    if (handle == &rendererTag) return "renderer";
    if (handle == &textureTag) return "texture";
    return "pixels";
}

std::string Hex(Uint32 value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(value));
    return text;
}

void Record(const std::string& call) { recorder.calls.push_back(call); }

bool Take(SDL_Event* event)
{
    if (recorder.pending.empty()) return false;
    *event = recorder.pending.front();
    recorder.pending.pop_front();
    return true;
}
} // namespace

SDL_Window* FakeWindow() { return reinterpret_cast<SDL_Window*>(&windowTag); }
SDL_Renderer* FakeRenderer() { return reinterpret_cast<SDL_Renderer*>(&rendererTag); }
SDL_Texture* FakeTexture() { return reinterpret_cast<SDL_Texture*>(&textureTag); }

void CSDL::Init(Uint32 flags) { Record("Init(" + Hex(flags) + ")"); }

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    Record("CreateWindow(" + std::string(title) + ", " + Hex(Uint32(x)) + ", " + Hex(Uint32(y)) +
           ", " + std::to_string(w) + ", " + std::to_string(h) + ", " + Hex(flags) + ")");
    return FakeWindow();
}

void CSDL::DestroyWindow(SDL_Window* window) { Record("DestroyWindow(" + Name(window) + ")"); }

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    Record("CreateRenderer(" + Name(window) + ", " + std::to_string(index) + ", " + Hex(flags) + ")");
    return FakeRenderer();
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer) { Record("DestroyRenderer(" + Name(renderer) + ")"); }
void CSDL::Quit() { Record("Quit()"); }
void CSDL::Delay(Uint32 ms) { Record("Delay(" + std::to_string(ms) + ")"); }

int CSDL::PollEvent(SDL_Event* event)
{
    Record("PollEvent");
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

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    Record("SetRenderDrawColor(" + Name(renderer) + ", " + std::to_string(r) + ", " +
           std::to_string(g) + ", " + std::to_string(b) + ", " + std::to_string(a) + ")");
}

void CSDL::RenderClear(SDL_Renderer* renderer) { Record("RenderClear(" + Name(renderer) + ")"); }
void CSDL::RenderPresent(SDL_Renderer* renderer) { Record("RenderPresent(" + Name(renderer) + ")"); }

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    Record("CreateTexture(" + Name(renderer) + ", " + Hex(format) + ", " + std::to_string(access) +
           ", " + std::to_string(w) + ", " + std::to_string(h) + ")");
    return FakeTexture();
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    recorder.uploaded = pixels;
    Record("UpdateTexture(" + Name(texture) + ", " + Name(rect) + ", " + Name(pixels) + ", " +
           std::to_string(pitch) + ")");
}

void CSDL::DestroyTexture(SDL_Texture* texture) { Record("DestroyTexture(" + Name(texture) + ")"); }

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                      const SDL_Rect* destination)
{
    Record("RenderCopy(" + Name(renderer) + ", " + Name(texture) + ", " + Name(source) + ", " +
           Name(destination) + ")");
}

void CSDL::Error(const char* name)
{
    std::fprintf(stderr, "unexpected failure path: %s\n", name);
    std::abort();
}
