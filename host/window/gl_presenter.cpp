/*
 * Draws the window's picture with OpenGL, and decides beforehand whether to. DecideGpu may put the
 * question to a child process; Open then makes the context, loads the functions, and builds
 * textures and programs through Init. After that Show does the work for a frame: it calls
 * Configure when a size or position changed, uploads changed lines, draws and swaps. Looks other
 * than crt take one pass; crt first draws into the planes texture, then from it to the window.
 * Textures stay bound to the unit of their own index, which is how the programs' samplers find
 * them.
 */
#include "host/window/gl_presenter.h"

#define GL_GLEXT_PROTOTYPES  // only for the functions' types: each is looked up through SDL
#include <GL/glcorearb.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/look/gl/shaders.h"
#include "host/look/shader_tables.h"

namespace host {

// The OpenGL functions used, each looked up through SDL.
// clang-format off
#define RUVADORU_GL_FUNCTIONS(X) \
  X(ActiveTexture) \
  X(AttachShader) \
  X(BindFramebuffer) \
  X(BindTexture) \
  X(BindVertexArray) \
  X(Clear) \
  X(ClearColor) \
  X(CompileShader) \
  X(CreateProgram) \
  X(CreateShader) \
  X(DeleteFramebuffers) \
  X(DeleteProgram) \
  X(DeleteShader) \
  X(DeleteTextures) \
  X(DeleteVertexArrays) \
  X(DrawArrays) \
  X(FramebufferTexture2D) \
  X(GenFramebuffers) \
  X(GenTextures) \
  X(GenVertexArrays) \
  X(GetProgramInfoLog) \
  X(GetProgramiv) \
  X(GetShaderInfoLog) \
  X(GetShaderiv) \
  X(GetString) \
  X(GetUniformLocation) \
  X(LinkProgram) \
  X(PixelStorei) \
  X(ShaderSource) \
  X(TexImage2D) \
  X(TexParameteri) \
  X(TexSubImage2D) \
  X(Uniform1f) \
  X(Uniform1i) \
  X(Uniform2i) \
  X(UseProgram) \
  X(Viewport)
// clang-format on

struct GlPresenter::Gl {
// Takes only the type from the header's declaration, so nothing here links against a GL library.
#define RUVADORU_GL_POINTER(name) decltype(&gl##name) name = nullptr;
  RUVADORU_GL_FUNCTIONS(RUVADORU_GL_POINTER)
#undef RUVADORU_GL_POINTER

  // The objects, all made once; the textures' sizes follow the frame and the picture.
  enum Texture { kFrame, kColumns, kRows, kToLinear, kToLevel, kPlanes, kTextures };
  // The index is also the texture unit: textures[kRows] is bound to unit 2, and kSamplerNames
  // follows the same order. A new texture needs its place in both lists.
  std::array<GLuint, kTextures> textures{};
  GLuint vertex_array = 0, planes_framebuffer = 0;
  // 0 means not linked; the crt pair is linked only for Look::kCrt.
  GLuint scaled = 0, crt_planes = 0, crt_rows = 0;  // programs

  bool Load(std::string& error) {
// Expands once for each name in the list: ActiveTexture looks up "glActiveTexture" and stores it
// in the member ActiveTexture. The first one missing ends Load with its name in `error`, leaving
// the later pointers null.
#define RUVADORU_GL_LOAD(name)                                                \
  name = reinterpret_cast<decltype(name)>(SDL_GL_GetProcAddress("gl" #name)); \
  if (!name) {                                                                \
    error = "no gl" #name;                                                    \
    return false;                                                             \
  }
    RUVADORU_GL_FUNCTIONS(RUVADORU_GL_LOAD)
#undef RUVADORU_GL_LOAD
    return true;
  }
};

namespace {

// The looks' textures in their units, as the shaders' samplers name them.
constexpr std::array<const char*, GlPresenter::Gl::kTextures> kSamplerNames = {
    "frame", "columns", "rows", "to_linear", "to_level", "planes"};
// Both the width of the to_level texture and the divisor that gives its height.
constexpr int kLevelTableWidth = 256;

// OpenGL 3.3 core where there is one, else OpenGL ES 3.0 (as on many small boards); the
// shaders' bodies are the same, only their first line differs.
struct ContextKind {
  int profile;
  int major, minor;
  // GLSL wants #version ahead of everything else, so Link puts this line in front of the shader
  // text.
  const char* version_line;
  const char* name;
};
// In order of preference: CreateContext stops at the first that works.
constexpr ContextKind kContextKinds[] = {
    {SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, "#version 330 core\n", "OpenGL 3.3"},
    {SDL_GL_CONTEXT_PROFILE_ES, 3, 0, "#version 300 es\n", "OpenGL ES 3.0"},
};

void AskFor(const ContextKind& kind) {
  // SDL keeps these attributes globally and reads them when a context is created, so they have to
  // be set before each attempt.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, kind.profile);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kind.major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kind.minor);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// A context of the first kind the window can have, current on it.
SDL_GLContext CreateContext(SDL_Window* window, const ContextKind*& kind) {
  for (const ContextKind& k : kContextKinds) {
    AskFor(k);
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
      kind = &k;
      return context;
    }
  }
  // `kind` is left as the caller set it.
  return nullptr;
}

// In the child of DecideGpu: the renderer OpenGL gives a window here, or why there is none.
std::string RendererInThisProcess() {
  // A leading "!" marks a reason instead of a name; AskRenderer and DecideGpu keep to the same
  // convention. The window and context are not destroyed, as the child exits right after
  // answering.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string("!") + SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return std::string("!") + SDL_GetError();
  const ContextKind* kind = nullptr;
  if (!CreateContext(window, kind)) return std::string("!") + SDL_GetError();
  const auto get_string =
      reinterpret_cast<decltype(&glGetString)>(SDL_GL_GetProcAddress("glGetString"));
  const auto* name = get_string ? get_string(GL_RENDERER) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "!no GL_RENDERER";
}

// The renderer's name from a child process, which alone loads the GL library; "!" and the
// reason when it has none. A driver that hangs is given up after a few seconds.
std::string AskRenderer() {
  constexpr int kPatienceMs = 5000;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "!no pipe";
  const pid_t child = fork();
  if (child == 0) {
    // The child only writes, the parent only reads; each closes the end it does not use.
    close(pipe_ends[0]);
    const std::string answer = RendererInThisProcess();
    [[maybe_unused]] const ssize_t written = write(pipe_ends[1], answer.data(), answer.size());
    // Unlike exit, this runs no exit handlers and does not flush stdio buffers copied from the
    // parent, whose text would otherwise come out twice.
    _exit(0);  // nothing of this process's to finish: the parent carries on
  }
  // While the parent held a write end of its own, read would never report the end of the answer.
  close(pipe_ends[1]);
  std::string answer;
  bool hung = false;
  // One deadline for the whole answer: if a piece arrives after 1200 ms, the next poll waits at
  // most the remaining 3800. A child that trickles bytes cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  // After a failed fork `child` is -1, so the loop is skipped and the reason is returned below.
  while (child > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{pipe_ends[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      hung = true;
      break;
    }
    char buffer[256];
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    // Zero bytes means that the child has closed its end, by finishing or by dying; that ends the
    // answer. An interrupted read is tried again.
    if (n == 0 || (n < 0 && errno != EINTR)) break;
    if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_ends[0]);
  if (child < 0) return "!no process for the question";
  // Killed before waitpid, which would otherwise wait for the hung child.
  if (hung) kill(child, SIGKILL);
  int status = 0;
  // Collects the child so that it does not stay behind as a zombie.
  waitpid(child, &status, 0);
  if (hung) return "!the driver gave no answer within " + std::to_string(kPatienceMs) + " ms";
  // A child that crashed in the driver ends up here: its pipe closed with nothing written.
  if (answer.empty()) return "!the question ended without an answer";
  return answer;
}

// Returns 0 with the compiler's log in `error` on failure; 0 is never a valid shader name, so Link
// can test for it.
GLuint Compile(GlPresenter::Gl& gl, GLenum type, const std::string& source, std::string& error) {
  const GLuint shader = gl.CreateShader(type);
  const char* text = source.c_str();
  gl.ShaderSource(shader, 1, &text, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = "";
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("a shader does not compile: ") + log;
    gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

// Builds a program from the shared vertex shader and one fragment shader, or returns 0 with
// `error` set. Both shaders are compiled even if the first fails, in which case a failure of the
// second overwrites the message.
GLuint Link(GlPresenter::Gl& gl, const char* version_line, const char* fragment,
            std::string& error) {
  const GLuint vertex =
      Compile(gl, GL_VERTEX_SHADER, std::string(version_line) + glsl::kQuadVert, error);
  const GLuint pixel =
      Compile(gl, GL_FRAGMENT_SHADER, std::string(version_line) + glsl::kCommon + fragment, error);
  GLuint program = 0;
  if (vertex && pixel) {
    program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, pixel);
    gl.LinkProgram(program);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = "";
      gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
      error = std::string("the shaders do not link: ") + log;
      gl.DeleteProgram(program);
      program = 0;
    }
  }
  // A shader attached to a linked program is only marked here and goes away with the program.
  if (vertex) gl.DeleteShader(vertex);
  if (pixel) gl.DeleteShader(pixel);
  if (program) {
    // Uniform1i acts on the program in use. A program that lacks one of the samplers gets location
    // -1, which OpenGL ignores, so one loop serves all the programs.
    gl.UseProgram(program);
    for (std::size_t unit = 0; unit < kSamplerNames.size(); ++unit)
      gl.Uniform1i(gl.GetUniformLocation(program, kSamplerNames[unit]), static_cast<GLint>(unit));
  }
  return program;
}

// Gives a texture new storage of this size, with `data` as its contents, or undefined contents
// when that is null. It leaves the texture's unit active, so later texture calls must choose their
// own unit.
void Image(GlPresenter::Gl& gl, GlPresenter::Gl::Texture texture, GLint format, Size size,
           GLenum layout, GLenum type, const void* data) {
  gl.ActiveTexture(GL_TEXTURE0 + texture);
  gl.BindTexture(GL_TEXTURE_2D, gl.textures[texture]);
  gl.TexImage2D(GL_TEXTURE_2D, 0, format, size.width, size.height, 0, layout, type, data);
}

// Whether the machine shows a GPU that a driver could reach: a DRM device (Mesa's hardware
// drivers, and others) or NVIDIA's own. Without one, asking the renderer would only start a
// software rasteriser, which costs the first frame a fifth of a second.
bool HasGpuDevice() {
  // With an error code passed, a missing /dev/dri gives an empty loop instead of an exception.
  std::error_code ec;
  if (std::filesystem::exists("/dev/nvidia0", ec)) return true;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD") ||
        entry.path().filename().string().starts_with("card"))
      return true;
  return false;
}

}  // namespace

// Goes from the cheapest test to the dearest, and the child process is started only for the
// automatic setting. With Gpu::kOn nothing is tested, so a missing context shows up only when Open
// fails, and a software renderer is accepted.
GpuDecision DecideGpu(Gpu gpu) {
  if (gpu == Gpu::kOff) return {false, "the picture on the CPU (--gpu off)"};
  if (gpu == Gpu::kOn) return {true, ""};
  if (!HasGpuDevice())
    return {false, "the picture on the CPU: no GPU device (/dev/dri, /dev/nvidia0)"};
  const std::string renderer = AskRenderer();
  if (renderer.starts_with("!"))
    return {false, "the picture on the CPU: no OpenGL 3.3 or ES 3 (" + renderer.substr(1) + ")"};
  if (IsSoftwareRenderer(renderer))
    return {false, "the picture on the CPU: OpenGL's renderer " + renderer + " is software"};
  return {true, ""};
}

GlPresenter::GlPresenter(SDL_Window* window, Look look, bool integer_scale)
    : window_(window), look_(look), integer_scale_(integer_scale), gl_(std::make_unique<Gl>()) {}

std::unique_ptr<GlPresenter> GlPresenter::Open(SDL_Window* window, Look look, bool integer_scale,
                                               std::string& error) {
  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<GlPresenter> presenter(new GlPresenter(window, look, integer_scale));
  // On failure the destructor cleans up whatever Init had already made.
  if (!presenter->Init(error)) return nullptr;
  return presenter;
}

GlPresenter::~GlPresenter() {
  // Without a context, Init stopped before making any GL object.
  if (!context_) return;
  Gl& gl = *gl_;
  if (gl.DeleteTextures) {
    gl.DeleteTextures(static_cast<GLsizei>(gl.textures.size()), gl.textures.data());
    gl.DeleteFramebuffers(1, &gl.planes_framebuffer);
    gl.DeleteVertexArrays(1, &gl.vertex_array);
    for (GLuint program : {gl.scaled, gl.crt_planes, gl.crt_rows})
      if (program) gl.DeleteProgram(program);
  }
  // Last, because the deletions above need the context.
  SDL_GL_DeleteContext(context_);
}

std::string GlPresenter::Describe(Gpu asked) const {
  return "the picture through " + context_kind_ + ", renderer " + renderer_ +
         (vsync_ ? ", vsync" : ", no vsync") + (asked == Gpu::kOn ? " (--gpu on)" : "");
}

bool GlPresenter::Init(std::string& error) {
  const ContextKind* kind = nullptr;
  context_ = CreateContext(window_, kind);
  if (!context_) {
    error = std::string("no OpenGL 3.3 or ES 3 context: ") + SDL_GetError();
    return false;
  }
  context_kind_ = kind->name;
  Gl& gl = *gl_;
  if (!gl.Load(error)) return false;
  renderer_ = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
  // The machine keeps its own clock; a present that waits for the refresh only drops a frame
  // now and then (60 of 70 shown on a 60 Hz display).
  vsync_ = SDL_GL_SetSwapInterval(1) == 0;

  gl.GenTextures(static_cast<GLsizei>(gl.textures.size()), gl.textures.data());
  for (std::size_t unit = 0; unit < gl.textures.size(); ++unit) {
    gl.ActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    gl.BindTexture(GL_TEXTURE_2D, gl.textures[unit]);
    // Every texture is read texel by texel (integer ones must not be filtered).
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  // Uploaded rows follow each other without padding, whatever their width.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The draws use no vertex buffers, but a core profile refuses to draw without a vertex array
  // bound. It stays bound from here on.
  gl.GenVertexArrays(1, &gl.vertex_array);
  gl.BindVertexArray(gl.vertex_array);
  gl.GenFramebuffers(1, &gl.planes_framebuffer);
  gl.scaled = Link(gl, kind->version_line, glsl::kScaledFrag, error);
  // Other looks never use these two programs, so their failure can matter only to crt.
  if (look_ == Look::kCrt) {
    gl.crt_planes = Link(gl, kind->version_line, glsl::kCrtPlanesFrag, error);
    gl.crt_rows = Link(gl, kind->version_line, glsl::kCrtRowsFrag, error);
  }
  return gl.scaled && (look_ != Look::kCrt || (gl.crt_planes && gl.crt_rows));
}

// The tables for this frame size and picture, and the first pass's texture of crt.
void GlPresenter::Configure(Size frame, Rect picture) {
  Gl& gl = *gl_;
  const Size target{picture.width, picture.height};
  const ShaderTables t = MakeShaderTables(look_, frame, target);
  row_texels_ = t.row_texels;
  // One texel for each column of the picture; the rows table has row_texels texels for each row of
  // it.
  Image(gl, Gl::kColumns, GL_RG32I, {target.width, 1}, GL_RG_INTEGER, GL_INT, t.columns.data());
  Image(gl, Gl::kRows, GL_RG32I, {t.row_texels, target.height}, GL_RG_INTEGER, GL_INT,
        t.rows.data());
  if (look_ != Look::kCrt) return;
  Image(gl, Gl::kToLinear, GL_R32F, {256, 1}, GL_RED, GL_FLOAT, t.to_linear.data());
  // Folds the table into rows of 256: 4096 entries would make a texture of 256 x 16.
  Image(gl, Gl::kToLevel, GL_R8UI,
        {kLevelTableWidth, static_cast<int>(t.to_level.size()) / kLevelTableWidth}, GL_RED_INTEGER,
        GL_UNSIGNED_BYTE, t.to_level.data());
  // No data, since the first pass fills it. It is as wide as the picture but as high as the frame:
  // 320 x 200 shown at 1280 x 960 needs 1280 x 200, and the second pass does the vertical scaling.
  Image(gl, Gl::kPlanes, GL_RGBA32UI, {target.width, frame.height}, GL_RGBA_INTEGER,
        GL_UNSIGNED_INT, nullptr);
  gl.BindFramebuffer(GL_FRAMEBUFFER, gl.planes_framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                          gl.textures[Gl::kPlanes], 0);
  // Back to the window's framebuffer, which Show expects to be bound.
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // Uniform values stay with their program, so setting them at a change of size is enough.
  gl.UseProgram(gl.crt_planes);
  gl.Uniform1i(gl.GetUniformLocation(gl.crt_planes, "width"), target.width);
  gl.Uniform1i(gl.GetUniformLocation(gl.crt_planes, "glow_step"), t.glow_step);
  const std::pair<const char*, float> floats[] = {
      {"stripe_own", t.stripe_own},     {"stripe_other", t.stripe_other},
      {"narrow_share", t.narrow_share}, {"beam_share", t.beam_share},
      {"glow_share", t.glow_share},     {"linear_one", t.linear_one}};
  for (const auto& [name, value] : floats)
    gl.Uniform1f(gl.GetUniformLocation(gl.crt_planes, name), value);
  gl.UseProgram(gl.crt_rows);
  gl.Uniform1i(gl.GetUniformLocation(gl.crt_rows, "encode_shift"), t.encode_shift);
}

Rect GlPresenter::Show(const pc::Frame& frame, bool repaint) {
  Gl& gl = *gl_;
  // In pixels, which on a high-density display can exceed the window's size in SDL's units.
  Size drawable;
  SDL_GL_GetDrawableSize(window_, &drawable.width, &drawable.height);
  const Size frame_size{frame.width, frame.height};
  const Rect picture = PictureRect(frame, drawable, integer_scale_);
  // Nothing can be drawn, or the pixels do not match the stated size and the upload would read
  // wrongly; the last picture's place is returned and the window left alone.
  if (picture.width <= 0 || picture.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height)
    return picture_;
  // The new texture holds no lines yet, so the comparison with its old contents has to start
  // again.
  if (frame_size != frame_size_) {
    Image(gl, Gl::kFrame, GL_RGBA8UI, frame_size, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, nullptr);
    lines_.Reset();
  }
  // Must be worked out before the members below take the new values. It also forces a draw when no
  // line changed, as the tables or the borders differ.
  const bool reshaped = frame_size != frame_size_ || picture != picture_ || drawable != drawable_;
  if (reshaped) Configure(frame_size, picture);
  frame_size_ = frame_size;
  picture_ = picture;
  drawable_ = drawable;

  // Only the bands of lines that changed go up.
  if (lines_.Update(frame) == 0 && !repaint && !reshaped) return picture_;
  // Needed because Configure leaves another unit active.
  gl.ActiveTexture(GL_TEXTURE0 + Gl::kFrame);
  gl.BindTexture(GL_TEXTURE_2D, gl.textures[Gl::kFrame]);
  lines_.ChangedBands(bands_);
  // A band with first 10 and count 5 in a frame 320 wide starts at pixel 3200 and covers 1600
  // pixels.
  for (const RowBand& band : bands_)
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, band.first, frame.width, band.count, GL_RGBA_INTEGER,
                     GL_UNSIGNED_BYTE,
                     frame.pixels.data() + static_cast<std::ptrdiff_t>(band.first) * frame.width);

  if (look_ == Look::kCrt) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl.planes_framebuffer);
    // One pixel for each texel of the planes texture; the three vertices are a single triangle.
    gl.Viewport(0, 0, picture.width, frame.height);
    gl.UseProgram(gl.crt_planes);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // After a swap the back buffer's contents are undefined, so the whole window is cleared and
  // redrawn even for one changed line.
  gl.Viewport(0, 0, drawable.width, drawable.height);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  const GLuint program = look_ == Look::kCrt ? gl.crt_rows : gl.scaled;
  gl.UseProgram(program);
  // In a drawable 1080 high, a picture 960 high at y 60 has its top row at 1080 - 1 - 60 = 1019.
  // The viewport below starts at 1080 - 60 - 960 = 60, so it covers rows 60 to 1019.
  const int top = drawable.height - 1 - picture.y;  // rows count upwards in the framebuffer
  gl.Uniform2i(gl.GetUniformLocation(program, "picture_origin"), picture.x, top);
  gl.Viewport(picture.x, drawable.height - picture.y - picture.height, picture.width,
              picture.height);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  // With vsync this call may wait for the display.
  SDL_GL_SwapWindow(window_);
  return picture_;
}

}  // namespace host
