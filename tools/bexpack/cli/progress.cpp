// Terminal progress bar and the error-line helpers. Redraws at most ten times
// a second on one line of stderr; off the terminal nothing is drawn.
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "cli/cli_common.h"

#ifdef _WIN32
#include <io.h>
// The Windows CRT spells these with a leading underscore.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace bexcli {

namespace {
// Every line gets the "bexpack: " prefix plus the kind, so Warning("x %d", 3) prints "bexpack:
// warning: x 3".
void Say(const char* kind, const char* format, va_list args) {
  fprintf(stderr, "bexpack: %s", kind);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}
}  // namespace

void Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Say("", format, args);
  va_end(args);
}

void Warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Say("warning: ", format, args);
  va_end(args);
}

// The steady clock keeps the rate and the time left unaffected by wall-clock changes.
double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }

Progress::Progress(uint64_t total, bool enabled) : total_(total), enabled_(enabled), start_(NowSeconds()) {}

Progress::~Progress() { Finish(); }

void Progress::SetLabel(const std::string& label) {
  label_ = label;
  Draw(false);
}

void Progress::Update(uint64_t done) {
  done_ = done;
  Draw(false);
}

// Example: with total 200 MB and 50 MB done after 10 s, the fraction is 0.25. That gives 6 of 24
// '#' marks, "25%" and 5.00 MB/s, and 150 MB / 5 MB/s is shown as "0:30" left.
void Progress::Draw(bool force) {
  if (!enabled_) return;
  const double now = NowSeconds();
  // Throttles redraws to ten a second; force skips the check.
  if (!force && now - lastDraw_ < 0.1) return;
  lastDraw_ = now;
  const double elapsed = now - start_;
  // An empty total shows a full bar rather than dividing by zero.
  const double fraction = total_ == 0 ? 1.0 : static_cast<double>(done_) / static_cast<double>(total_);
  const int width = 24;
  const int filled = static_cast<int>(fraction * width);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = 0;
  const double rate = elapsed > 0 ? done_ / elapsed : 0;
  char left[32] = "--:--";
  if (rate > 0 && done_ > 0) {
    long secs = static_cast<long>((total_ - done_) / rate);
    snprintf(left, sizeof left, "%ld:%02ld", secs / 60, secs % 60);
  }
  // A long label keeps its last 27 characters behind "...", so it fills exactly the 30 columns it
  // is padded to.
  std::string label = label_.size() > 30 ? "..." + label_.substr(label_.size() - 27) : label_;
  fprintf(stderr, "\r%3d%% [%s] %7.2f MB/s  %s left  %-30s", static_cast<int>(fraction * 100), bar, rate / 1e6, left,
          label.c_str());
  fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  if (!drawn_) return;
  // Clear the bar so the next output starts on a clean line.
  fprintf(stderr, "\r%*s\r", 90, "");
  fflush(stderr);
  drawn_ = false;
}

}  // namespace bexcli
