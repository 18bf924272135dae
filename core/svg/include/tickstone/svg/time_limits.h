#pragma once

// Every time limit of the rasteriser's children in one place, with the
// longest a face can hold the event-loop thread.
//
// The event-loop thread meets a face's drawing in one place while the clock
// runs: a number part draws its new number there (core/clock/src/digit.cpp).
// Everything else a face costs (its looks, recoloured and drawn; its parts,
// prepared again after a resize; its backgrounds) is made on the clock's job
// threads, each request with kRasterDeadline, and taken in when it is ready.
// The clock renderer starts no part's update once the frame's time for parts
// has passed (kPartUpdateTime), and a part started before then holds the
// thread at most kNumberPartDeadline: that deadline covers the wait for a
// free child (never its start: kOwnChildStartDeadline), the parse, the
// drawing, and the wait to learn how a lost child ended; a child that misses
// it is killed, reaped by the thread that watches every child
// (platform/child_process.h) and replaced in the background, so nothing
// after it waits either. The longest a face holds the event-loop thread, and
// so a key press, a mouse move or SIGTERM, is therefore kLongestFaceHold
// (350 ms), plus the drawing of that frame on the GPU (about 100 ms at
// 1920 × 1080 on a software GPU here). The end of the run takes 100 to 300 ms
// more here (the children killed, the GPU let go): with a face of eight
// numbers that each miss their deadline while a restyle keeps a child busy,
// a key press was handled 90 to 460 ms after it and the program ended 0.27
// to 0.63 s after it. At the end of the run the children are killed, which
// ends every request at once.

#include <chrono>

namespace tickstone::svg {

using RasterClock = std::chrono::steady_clock;

// The longest one request to the rasteriser may take, from when it is sent;
// past it the child is killed and the request fails. The built-in face's
// full-size background at 3840 × 2160, the largest request a normal face
// makes, takes 0.3 to 0.4 s here; ten seconds leave room for a slow, busy
// machine, while a runaway (a huge feTurbulence) still ends soon.
inline constexpr std::chrono::milliseconds kRasterDeadline{10'000};

// The longest a number part may take to draw a new number on the event-loop
// thread, everything included (see above). A two-digit number at 1920 × 1080
// takes 10 ms in the optimised build and 40 to 130 ms at 3840 × 2160 on a busy
// machine; a part that misses it keeps its picture and tries again later.
inline constexpr std::chrono::milliseconds kNumberPartDeadline{250};

// How long one frame may spend on its parts' updates. A face with hundreds
// of number parts would otherwise hold input and the end of the run for
// hundreds of their deadlines; the parts left over update in the next frames.
inline constexpr std::chrono::milliseconds kPartUpdateTime{100};

// The longest a face holds the event-loop thread (see above).
inline constexpr std::chrono::milliseconds kLongestFaceHold = kPartUpdateTime + kNumberPartDeadline;

// Starting a child takes 70 to 120 ms, and loading its font set for a
// drawing with text 100 to 300 ms more. A request allowed less than this
// never starts a child on its caller's thread, not even to replace one
// retired at half its processor time: it waits, within its deadline, for one
// started in the background. A child that has not reached its program by
// then (the fork to the exec, a few milliseconds, but forever for one stopped
// from outside in that moment) is killed and its start fails, so that no
// start holds a replacement's thread, and with it the end of the run, longer.
inline constexpr std::chrono::milliseconds kOwnChildStartDeadline{1'000};

// After a child's channel has closed, how long we wait, within the request's
// own deadline, to learn how it ended: a crashed child is reaped within
// milliseconds, one that dumps its core can take a second.
inline constexpr std::chrono::milliseconds kChildEndWait{2'000};

// Processor time a child may use in its life: far beyond the deadline of one
// request, so it only catches a child that escaped its deadline.
inline constexpr std::chrono::seconds kRasteriserCpuTime{600};

// A child that has used half of its processor time limit (this one, or a
// lower one it inherited) is replaced before its next request while it holds
// no drawing, so that a long run never meets the limit on a normal request.
constexpr std::chrono::milliseconds retire_after_cpu(std::chrono::seconds limit) {
  return std::chrono::milliseconds(limit) / 2;
}
// An inherited `ulimit -t 1` retires a child after half a second, not at once.
static_assert(retire_after_cpu(std::chrono::seconds(1)) == std::chrono::milliseconds(500));

// A time by which a caller needs its drawing, and the time it allowed (for
// the message when it passes). Made from a duration it starts at once, so
// that one deadline can cover several requests and the waits for a free
// child before each.
struct Deadline {
  template <typename Rep, typename Period>
  Deadline(std::chrono::duration<Rep, Period> allowed)  // NOLINT: a duration reads as a deadline from now
      : allowed(std::chrono::duration_cast<std::chrono::milliseconds>(allowed)), at(RasterClock::now() + this->allowed) {}

  std::chrono::milliseconds allowed;
  RasterClock::time_point at;
};

}  // namespace tickstone::svg
