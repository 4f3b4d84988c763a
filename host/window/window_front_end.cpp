#include "host/window/window_front_end.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "host/core/frame_pacer.h"
#include "host/look/geometry.h"
#include "host/look/look.h"
#include "host/window/gl_presenter.h"
#include "host/window/icon.h"
#include "host/window/key_map.h"
#include "host/window/sdl_audio_sink.h"

namespace host {

namespace {

using Clock = FramePacer::Clock;

// Whether a window manager runs on the window's X server, as it announces itself to EWMH
// clients; any other video driver (Wayland) has its compositor.
bool HasWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                     &format, &count, &left, &data);
  if (data) XFree(data);
  return type == XA_WINDOW && count == 1;
}

struct Bound {
  SDL_Scancode key;
  unsigned modifiers;  // KeyCombo's
  WindowAction action;
};

// The bindings by SDL's keys: each key name is SDL's own, in lower case. Keyboards send mute
// as either of SDL's two mute keys.
std::vector<Bound> Bind(const KeyBindings& bindings) {
  std::vector<Bound> bound;
  for (std::size_t a = 0; a < bindings.size(); ++a)
    for (const KeyCombo& combo : bindings[a]) {
      const auto action = static_cast<WindowAction>(a);
      bound.push_back({SDL_GetScancodeFromName(combo.key.c_str()), combo.modifiers, action});
      if (combo.key == "mute") bound.push_back({SDL_SCANCODE_AUDIOMUTE, combo.modifiers, action});
    }
  return bound;
}

class WindowFrontEnd final : public FrontEnd {
 public:
  explicit WindowFrontEnd(const WindowOptions& options)
      : options_(options), pipeline_(options.look), volume_(options.volume) {}
  ~WindowFrontEnd() override;
  WindowFrontEnd(const WindowFrontEnd&) = delete;
  WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

  bool Open(std::string& error);

  void OnFrame(RunControl& run, const pc::Frame& frame) override;
  demovt::AudioSink* audio() override { return audio_.get(); }
  void OnProgramEnd(RunControl&) override { SetTitle("closing screen"); }

 private:
  bool StartVideo(GpuDecision& gpu, std::string& error);
  bool CreateWindow(Size size, const GpuDecision& gpu, std::string& error);
  void Show(const pc::Frame& frame);
  void PollEvents(RunControl& run);
  void OnKey(const SDL_KeyboardEvent& key, RunControl& run);
  bool OnBoundKey(const SDL_KeyboardEvent& key, RunControl& run);
  void Do(WindowAction action, RunControl& run);
  void SetVolume(int volume, bool muted);
  void ToggleFullscreen();
  void SetIcon();
  void SetTitle(const char* state);
  void ShowTitle();
  void LogShown(pc::Ticks at);

  WindowOptions options_;
  bool video_ = false;
  SDL_Window* window_ = nullptr;
  // The look draws into the window's surface, only the rows that changed.
  Pipeline pipeline_;
  SDL_Surface* cleared_surface_ = nullptr;  // the window surface last cleared to black
  Rect picture_;                            // where the picture was drawn in it
  bool repaint_ = true;                     // the whole surface goes to the display next
  SDL_Surface* staging_ = nullptr;          // for a window surface not in 0x??RRGGBB
  std::vector<SDL_Rect> rects_;
  std::unique_ptr<GlPresenter> gl_;  // draws instead of the pipeline where a GPU does it
  std::unique_ptr<SdlAudioSink> audio_;
  std::unique_ptr<Captures> captures_;
  std::vector<Bound> bound_;
  SDL_Scancode bound_key_held_ = SDL_SCANCODE_UNKNOWN;
  int volume_ = 100;
  bool muted_ = false;
  const char* state_ = "";  // of the program, for the title

  FramePacer pacer_;
  bool fullscreen_enter_held_ = false;
  SDL_Rect windowed_{};   // where the window was before fullscreen
  bool by_hand_ = false;  // fullscreen made without a window manager
};

WindowFrontEnd::~WindowFrontEnd() {
  captures_.reset();
  audio_.reset();
  gl_.reset();
  if (staging_) SDL_FreeSurface(staging_);
  if (window_) SDL_DestroyWindow(window_);
  if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL's video on the desktop that is there; `gpu` says whether to try OpenGL.
bool WindowFrontEnd::StartVideo(GpuDecision& gpu, std::string& error) {
  // Ctrl+C in the terminal is the host's to turn into Ctrl-Break, not SDL's to turn into a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface goes straight to the display server, never through an OpenGL that may
  // be a software rasteriser (whose threads and memory would stay for the whole run). Where the
  // video driver has no surface of its own (Wayland), SDL draws it with a renderer it picks.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
  gpu = DecideGpu(options_.gpu);  // before SDL's video starts here
  // Xlib reads the locale's Compose table (thousands of lines, some 11 ms) for an input method
  // that would compose text; the window takes keys, never text. One named by the user stands.
  if (!std::getenv("XCOMPOSEFILE")) setenv("XCOMPOSEFILE", "/dev/null", 0);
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
  return true;
}

bool WindowFrontEnd::Open(std::string& error) {
  GpuDecision gpu;
  if (!StartVideo(gpu, error)) return false;
  SDL_Rect usable{};
  const Size size = SDL_GetDisplayUsableBounds(0, &usable) == 0
                        ? InitialWindowSize(options_.scale, {usable.w, usable.h})
                        : InitialWindowSize(std::max(1, options_.scale), {});
  if (options_.scale > 0 && size.width < kBaseWindow.width * options_.scale)
    std::fprintf(stderr,
                 "ruvadoru: --scale %d (%dx%d) is larger than the screen's %dx%d; the window "
                 "opens at %dx%d\n",
                 options_.scale, kBaseWindow.width * options_.scale,
                 kBaseWindow.height * options_.scale, usable.w, usable.h, size.width, size.height);
  if (!CreateWindow(size, gpu, error)) return false;
  SDL_SetWindowMinimumSize(window_, kBaseWindow.width / 4, kBaseWindow.height / 4);
  SetIcon();
  if (options_.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  if (options_.fullscreen && usable.w > 0)  // the size and place Alt+Enter comes back to
    windowed_ = {usable.x + (usable.w - size.width) / 2, usable.y + (usable.h - size.height) / 2,
                 size.width, size.height};
  SetTitle("running");
  if (!gl_ && !SDL_GetWindowSurface(window_)) {
    error = std::string("the window's surface: ") + SDL_GetError();
    return false;
  }

  if (options_.audio) audio_ = SdlAudioSink::OpenOrSilent();
  bound_ = Bind(options_.bindings);
  SetVolume(volume_, false);
  captures_ = std::make_unique<Captures>(options_.captures,
                                         audio_ ? audio_->rate_hz() : record::kRecordingRateHz);
  return true;
}

// The window, drawn through OpenGL when `gpu` says so and it can be, else through its surface.
bool WindowFrontEnd::CreateWindow(Size size, const GpuDecision& gpu, std::string& error) {
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto create = [&](Uint32 more) {
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, size.width, size.height, flags | more);
    if (!window_) error = std::string("the window: ") + SDL_GetError();
    return window_ != nullptr;
  };
  if (!create(gpu.gl ? SDL_WINDOW_OPENGL : 0)) return false;
  std::string why = gpu.why, gl_error;
  if (gpu.gl) {
    gl_ = GlPresenter::Open(window_, options_.look, options_.integer_scale, gl_error);
    why = gl_ ? gl_->Describe(options_.gpu) : "the picture on the CPU: " + gl_error;
    if (!gl_) {
      // A window of its own for the surface, so that SDL lets the GL library go with the first.
      SDL_DestroyWindow(window_);
      if (!create(0)) return false;
    }
  }
  if (options_.verbose || (gpu.gl && !gl_)) std::fprintf(stderr, "ruvadoru: %s\n", why.c_str());
  return true;
}

void WindowFrontEnd::OnFrame(RunControl& run, const pc::Frame& frame) {
  const FramePacer::Step step = pacer_.Plan(frame.completed_at, Clock::now());
  std::this_thread::sleep_until(step.due);
  if (step.show) {
    Show(frame);
    if (options_.timing_log) LogShown(frame.completed_at);
  }
  captures_->OnFrame(run);
  PollEvents(run);
  // Paused, the machine waits here: its clock and the music stand still. A Ctrl-Break (the
  // keys, SIGINT) ends the pause, so that the program can take it. The held frame is on the
  // display, also when the pacer let it go by late or the window is uncovered or resized: it is
  // the one a screenshot takes.
  bool shown = step.show;
  while (captures_->paused()) {
    if (!shown || repaint_) {
      repaint_ = true;
      Show(frame);
      shown = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!run.Idle()) {
      captures_->Do(WindowAction::kPause, run, {picture_.width, picture_.height});
      ShowTitle();
      break;
    }
    PollEvents(run);
  }
}

void WindowFrontEnd::Show(const pc::Frame& frame) {
  if (gl_) {
    picture_ = gl_->Show(frame, repaint_);
    repaint_ = false;
    return;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after a resize
  if (!surface) return;
  const Rect picture = PictureRect(frame, {surface->w, surface->h}, options_.integer_scale);
  if (picture.width <= 0 || picture.height <= 0) return;
  if (repaint_ || surface != cleared_surface_ || picture != picture_) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    cleared_surface_ = surface;
    picture_ = picture;
    repaint_ = true;
    pipeline_.Invalidate();
  }
  const Uint32 format = surface->format->format;
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (!direct && (!staging_ || staging_->w != picture.width || staging_->h != picture.height)) {
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = SDL_CreateRGBSurfaceWithFormat(0, picture.width, picture.height, 32,
                                              SDL_PIXELFORMAT_ARGB8888);
    if (!staging_) return;
    pipeline_.Invalidate();
  }
  SDL_Surface* drawn = direct ? surface : staging_;
  const int pitch = drawn->pitch / static_cast<int>(sizeof(std::uint32_t));
  auto* pixels = static_cast<std::uint32_t*>(drawn->pixels);
  if (direct) pixels += static_cast<std::ptrdiff_t>(picture.y) * pitch + picture.x;
  const std::vector<RowBand>& bands =
      pipeline_.Draw(frame, {pixels, {picture.width, picture.height}, pitch, PixelOrder::kXrgb});

  // Only the rows drawn go to the display.
  rects_.clear();
  for (const RowBand& band : bands) {
    SDL_Rect rect{picture.x, picture.y + band.first, picture.width, band.count};
    if (!direct) {
      SDL_Rect from{0, band.first, picture.width, band.count};
      SDL_BlitSurface(staging_, &from, surface, &rect);
    }
    rects_.push_back(rect);
  }
  if (repaint_) {
    SDL_UpdateWindowSurface(window_);
    repaint_ = false;
  } else if (!rects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
}

void WindowFrontEnd::PollEvents(RunControl& run) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT: run.PowerOff(kExitWindowClosed, "window closed"); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: OnKey(event.key, run); break;
      case SDL_WINDOWEVENT:
        // Uncovered or resized: the display needs the whole surface again.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          repaint_ = true;
        break;
    }
  }
}

void WindowFrontEnd::OnKey(const SDL_KeyboardEvent& key, RunControl& run) {
  if (OnBoundKey(key, run)) return;
  const bool down = key.type == SDL_KEYDOWN;
  const SDL_Scancode code = key.keysym.scancode;
  // Alt+Enter is the window's: its Enter, down and up (with Alt released first or not), never
  // reaches the machine.
  if (code == SDL_SCANCODE_RETURN && (down ? key.keysym.mod & KMOD_ALT : fullscreen_enter_held_)) {
    if (down && !key.repeat) ToggleFullscreen();
    fullscreen_enter_held_ = down;
    return;
  }
  if (code == SDL_SCANCODE_PAUSE && key.keysym.mod & KMOD_CTRL) {
    if (down && !key.repeat) run.Break();
    return;
  }
  // A held key repeats its make code, as the keyboard's typematic does.
  const ScanCodes codes = Set1Codes(code, !down);
  if (codes.count > 0) run.QueueKey(codes);
}

// The bound keys, down and up, are the window's; the title follows what they started.
bool WindowFrontEnd::OnBoundKey(const SDL_KeyboardEvent& key, RunControl& run) {
  const SDL_Scancode code = key.keysym.scancode;
  if (key.type == SDL_KEYUP) {
    if (code != bound_key_held_) return false;
    bound_key_held_ = SDL_SCANCODE_UNKNOWN;
    return true;
  }
  const unsigned modifiers = (key.keysym.mod & KMOD_CTRL ? KeyCombo::kCtrl : 0) |
                             (key.keysym.mod & KMOD_ALT ? KeyCombo::kAlt : 0) |
                             (key.keysym.mod & KMOD_SHIFT ? KeyCombo::kShift : 0);
  const auto bound = std::find_if(bound_.begin(), bound_.end(), [&](const Bound& b) {
    return b.key == code && b.modifiers == modifiers;
  });
  if (bound == bound_.end()) return false;
  bound_key_held_ = code;
  if (!key.repeat) Do(bound->action, run);
  return true;
}

void WindowFrontEnd::Do(WindowAction action, RunControl& run) {
  constexpr int kStep = 10;
  switch (action) {
    case WindowAction::kVolumeUp: SetVolume(std::min(100, volume_ + kStep), false); break;
    case WindowAction::kVolumeDown: SetVolume(std::max(0, volume_ - kStep), false); break;
    case WindowAction::kMute: SetVolume(volume_, !muted_); break;
    default: captures_->Do(action, run, {picture_.width, picture_.height});
  }
  ShowTitle();
}

void WindowFrontEnd::SetVolume(int volume, bool muted) {
  volume_ = volume;
  muted_ = muted;
  if (audio_) audio_->set_volume(muted ? 0 : volume);
}

// Fullscreen is the window manager's to grant. Without one (a bare X server), SDL would take the
// window for fullscreen while the server keeps it as it was, and the picture, drawn for the whole
// screen, would be cut off; so there the window is made borderless and screen-sized by hand.
// Either way it gets its old place and size back afterwards, which SDL alone does not restore
// without a window manager.
void WindowFrontEnd::ToggleFullscreen() {
  const bool fullscreen =
      by_hand_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (fullscreen) {
    if (by_hand_) {
      SDL_SetWindowBordered(window_, SDL_TRUE);
      by_hand_ = false;
    } else {
      SDL_SetWindowFullscreen(window_, 0);
    }
    if (windowed_.w > 0) {
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
    SDL_ShowCursor(SDL_ENABLE);
  } else {
    SDL_ShowCursor(SDL_DISABLE);  // nothing to point at on a full screen of the picture
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_Rect screen{};
    if (!HasWindowManager(window_) &&
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &screen) == 0) {
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, screen.x, screen.y);
      SDL_SetWindowSize(window_, screen.w, screen.h);
      by_hand_ = true;
    } else {
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
  }
  repaint_ = true;
}

void WindowFrontEnd::SetIcon() {
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kIconRgba), kIconSize,
                                         kIconSize, 32, kIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;  // a window without its icon is still the window
  SDL_SetWindowIcon(window_, icon);
  SDL_FreeSurface(icon);
}

void WindowFrontEnd::SetTitle(const char* state) {
  state_ = state;
  ShowTitle();
}

// The program's state, what the capture keys record, and a volume not the music's own.
void WindowFrontEnd::ShowTitle() {
  std::string title = options_.title + " - " + state_;
  if (captures_) title = captures_->Title(title);
  if (muted_)
    title += " - muted";
  else if (volume_ < 100)
    title += " - volume " + std::to_string(volume_) + " %";
  SDL_SetWindowTitle(window_, title.c_str());
}

void WindowFrontEnd::LogShown(pc::Ticks at) {
  // steady_clock is CLOCK_MONOTONIC: a script that reads that clock before starting the program
  // gets the time to the first frame from the first line.
  const auto wall_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
  const auto virtual_ns =
      static_cast<long long>(static_cast<pc::WideTicks>(at) * 1'000'000'000 / pc::kTicksPerSecond);
  options_.timing_log->Write(std::to_string(wall_ns.count()) + " " + std::to_string(virtual_ns) +
                             "\n");
}

}  // namespace

std::string SdlVersion() {
  SDL_version v;
  SDL_GetVersion(&v);
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const WindowOptions& options, std::string& error) {
  auto front_end = std::make_unique<WindowFrontEnd>(options);
  if (!front_end->Open(error)) return nullptr;
  return front_end;
}

}  // namespace host
