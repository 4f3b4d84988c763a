#include "host/window/window_front_end.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "host/window/frame_pacer.h"
#include "host/window/geometry.h"
#include "host/window/key_map.h"
#include "host/window/scaler.h"
#include "host/window/sdl_audio_sink.h"

namespace host {

namespace {

using Clock = FramePacer::Clock;

// A keyboard sends the bytes of one key about a millisecond apart (11 bits at 10-16 kHz).
constexpr pc::Ticks kByteGap = pc::FromMilliseconds(1);
// Keys waiting for the wire beyond this are lost, as when a keyboard's own buffer overflows.
constexpr std::size_t kMaxWaitingKeys = 16;
// The machine's clock advances by this much a step while the last screen stays up.
constexpr pc::Ticks kAfterExitStep = pc::FromMilliseconds(5);

// Whether the renderer draws on a GPU. Mesa's software rasterisers (llvmpipe, softpipe) and
// SDL's own renderer would spend a core on scaling at 70 Hz; our scaler is cheaper there.
bool DrawsOnGpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strcmp(info.name, "software") == 0)
    return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return true;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned int kGlRenderer = 0x1f01;
  const char* name = get_string ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
  if (!name) return true;
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (std::strstr(name, software)) return false;
  return true;
}

class WindowFrontEnd final : public FrontEnd {
 public:
  explicit WindowFrontEnd(const WindowOptions& options) : options_(options) {}
  ~WindowFrontEnd() override;
  WindowFrontEnd(const WindowFrontEnd&) = delete;
  WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

  bool Open(std::string& error);

  void OnFrame(pc::Machine& machine, const pc::Frame& frame) override;
  demovt::AudioSink* audio() override { return audio_.get(); }
  void AfterExit(pc::Machine& machine) override;

 private:
  void Show(const pc::Frame& frame, Size active);
  void ShowOnGpu(const pc::Frame& frame, Size active);
  void ShowInSurface(const pc::Frame& frame, Size active);
  void PollEvents(pc::Machine& machine);
  void OnKey(const SDL_KeyboardEvent& key, pc::Machine& machine);
  void SendKey(pc::Machine& machine);
  void WriteTimingLog() const;

  WindowOptions options_;
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  Size texture_size_;
  // Without a GPU: our scaler draws into the window's surface.
  Scaler scaler_;
  SDL_Surface* cleared_surface_ = nullptr;  // the window surface last cleared to black
  SDL_Surface* staging_ = nullptr;          // for a window surface not in 0x??RRGGBB
  std::unique_ptr<SdlAudioSink> audio_;

  FramePacer pacer_;
  std::deque<ScanCodes> waiting_keys_;
  bool fullscreen_enter_held_ = false;
  bool after_exit_ = false;
  bool key_after_exit_ = false;
  bool closed_after_exit_ = false;

  struct Shown {
    Clock::time_point wall;
    pc::Ticks at;
  };
  std::vector<Shown> shown_;
};

WindowFrontEnd::~WindowFrontEnd() {
  if (!options_.timing_log.empty()) WriteTimingLog();
  audio_.reset();
  if (staging_) SDL_FreeSurface(staging_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowFrontEnd::Open(std::string& error) {
  // Ctrl+C in the terminal is the host's to turn into Ctrl-Break, not SDL's to turn into a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The machine keeps its own 70 Hz; a present waiting for a 60 Hz monitor would slow it down.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // SDL falls back to drawing nowhere (its offscreen driver) when there is no display; that is
  // no window. A driver named in SDL_VIDEODRIVER is taken as asked.
  const bool driver_chosen = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
  if (!driver_chosen && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
    error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  // Only the desktop that is there: a failed try of the other one prints its own complaints.
  if (!driver_chosen && !SDL_getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (!driver_chosen && !SDL_getenv("DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display: ") + SDL_GetError();
    if (const char* display = SDL_getenv("DISPLAY"))
      error += std::string(" (DISPLAY=") + display + ")";
    return false;
  }
  video_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && driver &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    error = std::string("no display: SDL found only its ") + driver + " video driver";
    return false;
  }

  SDL_Rect usable{};
  const Size size = SDL_GetDisplayUsableBounds(0, &usable) == 0
                        ? InitialWindowSize(options_.scale, {usable.w, usable.h})
                        : InitialWindowSize(std::max(1, options_.scale), {});
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             size.width, size.height, flags);
  if (!window_) {
    error = std::string("the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kBaseWindow.width / 4, kBaseWindow.height / 4);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_ || !DrawsOnGpu(renderer_)) {
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    // The window's surface straight to the X server, not through a software OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (renderer_) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  } else if (!SDL_GetWindowSurface(window_)) {
    error = std::string("the window's surface: ") + SDL_GetError();
    return false;
  }

  if (options_.audio) audio_ = SdlAudioSink::OpenOrSilent();
  return true;
}

void WindowFrontEnd::OnFrame(pc::Machine& machine, const pc::Frame& frame) {
  const FramePacer::Step step = pacer_.Plan(frame.completed_at, Clock::now());
  std::this_thread::sleep_until(step.due);
  if (step.show) {
    const pc::CrtTiming& timing = machine.vga().timing();
    Show(frame, {std::min(frame.width, timing.dots_displayed()),
                 std::min(frame.height, timing.lines_displayed)});
    if (!options_.timing_log.empty()) shown_.push_back({Clock::now(), frame.completed_at});
  }
  PollEvents(machine);
  SendKey(machine);
}

void WindowFrontEnd::Show(const pc::Frame& frame, Size active) {
  if (renderer_) {
    ShowOnGpu(frame, active);
  } else {
    ShowInSurface(frame, active);
  }
}

void WindowFrontEnd::ShowOnGpu(const pc::Frame& frame, Size active) {
  const Size size{frame.width, frame.height};
  if (!texture_ || texture_size_ != size) {
    if (texture_) SDL_DestroyTexture(texture_);
    // 0x00RRGGBB, the frame's own layout: uploaded as it is.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 size.width, size.height);
    if (!texture_) return;
    texture_size_ = size;
    SDL_SetTextureScaleMode(texture_, options_.sharp ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  }
  SDL_UpdateTexture(texture_, nullptr, frame.pixels.data(),
                    size.width * static_cast<int>(sizeof(std::uint32_t)));
  Size output;
  SDL_GetRendererOutputSize(renderer_, &output.width, &output.height);
  const Rect picture = PictureRect(size, active, output, options_.integer_scale);
  const SDL_Rect destination{picture.x, picture.y, picture.width, picture.height};
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &destination);
  SDL_RenderPresent(renderer_);
}

void WindowFrontEnd::ShowInSurface(const pc::Frame& frame, Size active) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!surface) return;
  const Size size{frame.width, frame.height};
  const Rect picture = PictureRect(size, active, {surface->w, surface->h}, options_.integer_scale);
  if (picture.width <= 0 || picture.height <= 0) return;
  // A picture of another size leaves the old one standing around it unless cleared.
  const bool resized = scaler_.target() != Size{picture.width, picture.height};
  scaler_.Configure(size, {picture.width, picture.height}, !options_.sharp);
  if (surface != cleared_surface_ || resized) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    cleared_surface_ = surface;
  }
  const Uint32 format = surface->format->format;
  if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    const int pitch = surface->pitch / static_cast<int>(sizeof(std::uint32_t));
    scaler_.Scale(frame.pixels.data(), frame.width,
                  pixels + static_cast<std::ptrdiff_t>(picture.y) * pitch + picture.x, pitch,
                  format == SDL_PIXELFORMAT_ARGB8888 ? 0xff000000u : 0u);
  } else {
    if (!staging_ || staging_->w != picture.width || staging_->h != picture.height) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, picture.width, picture.height, 32,
                                                SDL_PIXELFORMAT_RGB888);
      if (!staging_) return;
    }
    scaler_.Scale(frame.pixels.data(), frame.width, static_cast<std::uint32_t*>(staging_->pixels),
                  staging_->pitch / static_cast<int>(sizeof(std::uint32_t)), 0);
    SDL_Rect destination{picture.x, picture.y, picture.width, picture.height};
    SDL_BlitSurface(staging_, nullptr, surface, &destination);
  }
  SDL_UpdateWindowSurface(window_);
}

void WindowFrontEnd::PollEvents(pc::Machine& machine) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        if (after_exit_) {
          closed_after_exit_ = true;
        } else {
          machine.PowerOffNow(kExitWindowClosed, "window closed");
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: OnKey(event.key, machine); break;
    }
  }
}

void WindowFrontEnd::OnKey(const SDL_KeyboardEvent& key, pc::Machine& machine) {
  const bool down = key.type == SDL_KEYDOWN;
  const SDL_Scancode code = key.keysym.scancode;
  // Alt+Enter is the window's: its Enter, down and up (with Alt released first or not), never
  // reaches the machine.
  if (code == SDL_SCANCODE_RETURN && (down ? key.keysym.mod & KMOD_ALT : fullscreen_enter_held_)) {
    if (down && !key.repeat) {
      const bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
      SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    fullscreen_enter_held_ = down;
    return;
  }
  if (code == SDL_SCANCODE_PAUSE && key.keysym.mod & KMOD_CTRL) {
    if (down && !key.repeat) machine.RequestBreak();
    return;
  }
  if (down && !key.repeat) key_after_exit_ = true;
  const ScanCodes codes = Set1Codes(code, !down);
  // A held key repeats its make code, as the keyboard's typematic does.
  if (codes.count > 0 && waiting_keys_.size() < kMaxWaitingKeys) waiting_keys_.push_back(codes);
}

// One key a frame: a program that polls port 60h once a frame sees each make code before the
// release overwrites it, even when both came in the same frame.
void WindowFrontEnd::SendKey(pc::Machine& machine) {
  if (waiting_keys_.empty()) return;
  const ScanCodes codes = waiting_keys_.front();
  waiting_keys_.pop_front();
  machine.PressKey(codes.bytes[0]);
  for (int i = 1; i < codes.count; ++i)
    machine.Schedule(machine.now() + i * kByteGap,
                     [&machine, byte = codes.bytes[i]] { machine.PressKey(byte); });
}

void WindowFrontEnd::AfterExit(pc::Machine& machine) {
  after_exit_ = true;
  key_after_exit_ = false;
  // Frames keep coming (the cursor blinks) and OnFrame keeps the pace; the clock is also paced
  // here, in case no frame comes.
  const pc::Ticks end = machine.now() + pc::FromMilliseconds(kAfterExitMs);
  const pc::Ticks start = machine.now();
  const Clock::time_point wall_start = Clock::now();
  while (machine.now() < end && !key_after_exit_ && !closed_after_exit_) {
    machine.Charge(kAfterExitStep);
    std::this_thread::sleep_until(wall_start + ToDuration(machine.now() - start));
    PollEvents(machine);
  }
}

void WindowFrontEnd::WriteTimingLog() const {
  std::FILE* file = std::fopen(options_.timing_log.c_str(), "w");
  if (!file) {
    std::fprintf(stderr, "ruvadoru: cannot write %s\n", options_.timing_log.c_str());
    return;
  }
  for (const Shown& s : shown_) {
    const auto wall_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(s.wall - shown_.front().wall).count();
    const auto virtual_ns = static_cast<long long>(static_cast<pc::WideTicks>(s.at) *
                                                   1'000'000'000 / pc::kTicksPerSecond);
    std::fprintf(file, "%lld %lld\n", static_cast<long long>(wall_ns), virtual_ns);
  }
  std::fclose(file);
}

}  // namespace

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const WindowOptions& options, std::string& error) {
  auto front_end = std::make_unique<WindowFrontEnd>(options);
  if (!front_end->Open(error)) return nullptr;
  return front_end;
}

}  // namespace host
