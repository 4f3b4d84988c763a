#pragma once
// The window's picture through OpenGL, where a hardware GPU draws it: the frame's changed lines
// go up as a texture and the look's shaders (host/look/gl) draw it at the window's size, from the
// same tables as the CPU pipeline, so that both show the same picture (within 2 levels).
//
// Where OpenGL is only a software rasteriser (llvmpipe, softpipe, swrast and the like), the CPU
// pipeline draws the window's surface as before: the rasteriser would cost more than the look.
// With --gpu auto, the renderer is asked in a child process before this one touches the display,
// so that a refused driver is never mapped here.
//
// Presenting waits for the display's refresh (vsync) where the driver offers it; the frame pacer
// (host/core/frame_pacer.h) keeps the machine on its own 70 Hz and drops a frame that comes too
// late.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/look/geometry.h"
#include "host/look/look.h"
#include "pc/frame.h"

namespace host {

// What the window's picture goes through, decided before SDL's video is started.
struct GpuDecision {
  bool gl = false;
  std::string why;  // without OpenGL, why not (for --verbose)
};
GpuDecision DecideGpu(Gpu gpu);

class GlPresenter {
 public:
  // On a window created with SDL_WINDOW_OPENGL; nullptr and `error` when OpenGL cannot draw the
  // looks there.
  static std::unique_ptr<GlPresenter> Open(SDL_Window* window, Look look, bool integer_scale,
                                           std::string& error);
  ~GlPresenter();
  GlPresenter(const GlPresenter&) = delete;
  GlPresenter& operator=(const GlPresenter&) = delete;

  // For --verbose: the renderer, and whether presents wait for the display's refresh.
  std::string Describe(Gpu asked) const;

  // Uploads the frame's changed lines and, when anything changed (or `repaint`), draws the whole
  // window, black around the picture, and presents it. Returns where the picture lies.
  Rect Show(const pc::Frame& frame, bool repaint);

  struct Gl;  // the OpenGL functions and objects it uses (gl_presenter.cpp)

 private:
  GlPresenter(SDL_Window* window, Look look, bool integer_scale);
  bool Init(std::string& error);
  void Configure(Size frame, Rect picture);

  SDL_Window* window_;
  Look look_;
  bool integer_scale_;
  SDL_GLContext context_ = nullptr;
  std::unique_ptr<Gl> gl_;
  std::string context_kind_;  // OpenGL 3.3 or OpenGL ES 3.0
  std::string renderer_;
  bool vsync_ = false;
  LineDiff lines_;              // against the frame in the texture
  std::vector<RowBand> bands_;  // the lines to upload
  Size frame_size_;
  Size drawable_;
  Rect picture_;
  int row_texels_ = 1;
};

}  // namespace host
