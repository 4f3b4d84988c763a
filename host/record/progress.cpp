#include "host/record/progress.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace host::record {

Progress::Progress(pc::Ticks end, std::FILE* out)
    : end_(end), out_(out && isatty(fileno(out)) ? out : nullptr) {}

Progress::~Progress() {
  Done();
}

void Progress::Update(pc::Ticks now, std::int64_t frames) {
  if (!out_) return;
  const Clock::time_point wall = Clock::now();
  if (wall < next_draw_) return;
  next_draw_ = wall + std::chrono::milliseconds(250);
  const double elapsed = std::chrono::duration<double>(wall - started_).count();
  const double done = pc::ToSeconds(now), total = pc::ToSeconds(end_);
  const double part = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0;
  constexpr int kWidth = 20;
  std::string bar(kWidth, '.');
  std::fill_n(bar.begin(), static_cast<int>(part * kWidth), '#');
  const double fps = elapsed > 0 ? frames / elapsed : 0;
  const double left = done > 0 ? elapsed * (total - done) / done : 0;
  std::fprintf(out_, "\rrecording %5.1f s of %.1f s [%s] %.0f fps, %.*f s left\033[K", done, total,
               bar.c_str(), fps, left < 10 ? 1 : 0, left);
  std::fflush(out_);
  shown_ = true;
}

void Progress::Done() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace host::record
