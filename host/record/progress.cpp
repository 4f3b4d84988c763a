#include "host/record/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace host::record {

namespace {

// The terminal's height, or 0 when it cannot be told or has no line to spare.
int Rows(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0 || size.ws_row < 2) return 0;
  return size.ws_row;
}

}  // namespace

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
  if (!rows_) {
    rows_ = Rows(out_);
    if (!rows_) return;
    // A line at the bottom for the bar: down a line and back up (index and reverse index, which
    // scroll at the edges and keep the column), so the cursor stays on the program's text. Then
    // the lines above as the scrolling region, which moves the cursor home: hence save and restore.
    std::fprintf(out_, "\033D\033M\0337\033[1;%dr\0338", rows_ - 1);
  }
  Draw(now, frames);
}

void Progress::Draw(pc::Ticks now, std::int64_t frames) {
  const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  const double done = pc::ToSeconds(now), total = pc::ToSeconds(std::max(end_, now));
  const double part = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0;
  constexpr int kWidth = 20;
  std::string bar(kWidth, '.');
  std::fill_n(bar.begin(), static_cast<int>(part * kWidth), '#');
  const double fps = elapsed > 0 ? frames / elapsed : 0;
  const double left = done > 0 ? elapsed * (total - done) / done : 0;
  std::fprintf(out_,
               "\0337\033[%d;1Hrecording %5.1f s of %.1f s [%s] %.0f fps, %.*f s left\033[K\0338",
               rows_, done, total, bar.c_str(), fps, left < 10 ? 1 : 0, left);
  std::fflush(out_);
}

void Progress::Finish(pc::Ticks now, std::int64_t frames) {
  if (!rows_) return;
  end_ = now;
  Draw(now, frames);
  Release(true);
}

void Progress::Done() {
  if (rows_) Release(false);
}

void Progress::Release(bool keep) {
  // The whole screen scrolls again; the cursor goes below the bar that stays, or stays where the
  // program's text left it.
  std::fprintf(out_, "\0337\033[r\0338");
  if (keep)
    std::fprintf(out_, "\033[%d;1H\n", rows_);
  else
    std::fprintf(out_, "\0337\033[%d;1H\033[K\0338", rows_);
  std::fflush(out_);
  rows_ = 0;
}

}  // namespace host::record
