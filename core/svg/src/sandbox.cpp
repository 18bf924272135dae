#include "sandbox.h"

#include <array>
#include <fmt/format.h>

#include "tickstone/platform/child_process.h"
#include "worker.h"

namespace tickstone::svg::detail {
namespace {

using Clock = std::chrono::steady_clock;
using platform::ChildProcess;

// How many children rasterise at once: the preparation or restyling job, the
// full-size background and a number part on the event-loop thread.
constexpr std::size_t kWorkers = 3;

// A child's address space. The worker (this executable with its libraries)
// starts at 0.13 GB; drawing at 3840 × 2160 it peaks at 0.16 GB for the
// built-in face, 0.29 GB for a face with text and 0.37 GB for the test face
// with text and shadow filters. 2 GB leave five times that for heavier
// faces, and stop a memory bomb before a small machine starts to swap.
constexpr std::uint64_t kWorkerMemory = std::uint64_t{2} << 30;

// Processor time a child may use in its life: far beyond the deadline of one
// request, so it only catches a child that escaped its deadline.
constexpr std::chrono::seconds kWorkerCpuTime{600};
// A child that has used half of that is replaced before its next request, so
// that a long run never meets the limit on a normal request.
constexpr std::chrono::milliseconds kRetireAfterCpu = kWorkerCpuTime / 2;

constexpr std::string_view kStopped = "Rasterising was stopped because the program is ending";

// Lines the libraries write when they end the process, which say why: a
// Rust panic (librsvg's abort then adds a line that says less), a failed
// allocation in Rust's standard library or in GLib, AddressSanitizer's
// memory limit (followed by a memory map).
constexpr std::string_view kPanicWords = "panicked at ";
constexpr std::array<std::string_view, 4> kOutOfMemoryWords = {"memory allocation of", "failed to allocate",
                                                                "out of memory", "rss limit exhausted"};

// The line of the child's last output that holds `words`, if any.
std::optional<std::string> line_with(const platform::ChildEnd& end, std::string_view words) {
  const std::size_t at = end.error_tail.rfind(words);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t line_start = end.error_tail.rfind('\n', at);
  const std::size_t start = line_start == std::string::npos ? 0 : line_start + 1;
  const std::size_t line_end = end.error_tail.find('\n', at);
  return end.error_tail.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
}

std::optional<std::string> out_of_memory_line(const platform::ChildEnd& end) {
  for (const std::string_view words : kOutOfMemoryWords) {
    if (auto line = line_with(end, words)) return line;
  }
  return std::nullopt;
}

std::string lost_worker_message(const platform::ChildEnd& end) {
  const auto words = [](const std::string& said) { return said.empty() ? said : ": " + said; };
  if (const auto line = out_of_memory_line(end); line || end.reason == platform::ChildEndReason::OverMemoryLimit) {
    return fmt::format("The rasteriser ran out of memory (limit {} MiB){}", kWorkerMemory >> 20,
                       words(line.value_or(end.last_words)));
  }
  if (end.reason == platform::ChildEndReason::OverCpuLimit) {
    return fmt::format("The rasteriser went over its processor time limit ({} s)", kWorkerCpuTime.count());
  }
  return fmt::format("The rasteriser {}{}", platform::describe(end),
                     words(line_with(end, kPanicWords).value_or(end.last_words)));
}

class ChildSource final : public Source {
public:
  ChildSource(ChildProcess& child, Clock::time_point deadline) : child_(child), deadline_(deadline) {}
  bool read(std::span<std::byte> bytes) override {
    if (error_) return false;
    auto done = child_.read(bytes, deadline_);
    if (!done) error_ = done.error();
    return done.has_value();
  }
  [[nodiscard]] std::optional<platform::ChildIoError> error() const { return error_; }

private:
  ChildProcess& child_;
  Clock::time_point deadline_;
  std::optional<platform::ChildIoError> error_;
};

class MemorySource final : public Source {
public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  bool read(std::span<std::byte> bytes) override {
    if (bytes.size() > bytes_.size()) return false;
    std::copy_n(bytes_.begin(), bytes.size(), bytes.begin());
    bytes_ = bytes_.subspan(bytes.size());
    return true;
  }
  [[nodiscard]] bool empty() const { return bytes_.empty(); }

private:
  std::span<const std::byte> bytes_;
};

class MemorySink final : public Sink {
public:
  bool write(std::span<const std::byte> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  [[nodiscard]] std::span<const std::byte> bytes() const { return bytes_; }

private:
  std::vector<std::byte> bytes_;
};

std::expected<void, CallFailure> read_reply(Source& source, const ReplyReader& read_fields, bool& unreadable) {
  std::uint8_t status = 0;
  unreadable = true;
  if (!read_u8(source, status)) return {};
  if (status == static_cast<std::uint8_t>(Status::Failed)) {
    std::string message;
    if (!read_text(source, message, kMaxShortText)) return {};
    unreadable = false;
    // cairo's failed allocations reach us as librsvg's "rendering error:
    // NoMemory"; the limit they met is ours.
    if (message.find("NoMemory") != std::string::npos) {
      message += fmt::format(" (the rasteriser's memory limit is {} MiB)", kWorkerMemory >> 20);
    }
    return std::unexpected(CallFailure{std::move(message), false});
  }
  if (status != static_cast<std::uint8_t>(Status::Ok) || !read_fields(source)) return {};
  unreadable = false;
  return {};
}

}  // namespace

struct Connection {
  // All of these are guarded by the sandbox's mutex.
  bool busy = false;
  // Counts the workers this connection has had; a tree lives as long as its
  // generation.
  std::uint64_t generation = 1;
  std::string lost;  // why the worker of the last generation went
  std::vector<std::uint32_t> releases;
  std::size_t live_trees = 0;
  // Shared with stop(), which may kill it while a request is in flight.
  std::shared_ptr<ChildProcess> child;
  std::unique_ptr<Worker> worker;  // in this process
};

Sandbox::Sandbox(bool in_process) : in_process_(in_process) {
  const std::size_t count = in_process ? 1 : kWorkers;
  for (std::size_t i = 0; i < count; ++i) connections_.push_back(std::make_shared<Connection>());
}

Sandbox& Sandbox::faces() {
#if defined(TICKSTONE_SVG_IN_PROCESS)
  return own_art();
#else
  // Never destroyed: a worker thread may still use it while the process ends.
  static Sandbox* const sandbox = new Sandbox(false);
  return *sandbox;
#endif
}

Sandbox& Sandbox::own_art() {
  static Sandbox* const sandbox = new Sandbox(true);
  return *sandbox;
}

std::shared_ptr<Connection> Sandbox::take(const TreeRef* tree, std::expected<void, CallFailure>& refused) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<Connection> taken;
  freed_.wait(lock, [&] {
    if (stopping_) return true;
    if (tree != nullptr) return !tree->connection->busy;
    for (const auto& connection : connections_) {
      if (!connection->busy) return true;
    }
    return false;
  });
  if (stopping_) {
    refused = std::unexpected(CallFailure{std::string(kStopped), true});
    return nullptr;
  }
  if (tree != nullptr) {
    if (tree->connection->generation != tree->generation) {
      refused = std::unexpected(
          CallFailure{fmt::format("The drawing was lost with its rasteriser: {}", tree->connection->lost), true});
      return nullptr;
    }
    taken = tree->connection;
  } else {
    // The first idle worker that runs, else the first idle one.
    for (const auto& connection : connections_) {
      if (connection->busy) continue;
      if (!taken || (!taken->child && connection->child)) taken = connection;
      if (taken->child || in_process_) break;
    }
  }
  taken->busy = true;
  return taken;
}

void Sandbox::give_back(const std::shared_ptr<Connection>& connection) {
  {
    const std::lock_guard lock(mutex_);
    connection->busy = false;
  }
  freed_.notify_all();
}

std::expected<void, CallFailure> Sandbox::call(const TreeRef* tree, const Writer& request,
                                               const ReplyReader& read_reply, TreeRef* made,
                                               std::chrono::milliseconds deadline) {
  std::expected<void, CallFailure> refused;
  const std::shared_ptr<Connection> connection = take(tree, refused);
  if (!connection) return refused;
  std::vector<std::uint32_t> releases;
  {
    const std::lock_guard lock(mutex_);
    releases.swap(connection->releases);
  }
  Writer prefix;
  for (const std::uint32_t released : releases) prefix.request(Request::Release).u32(released);
  auto result = exchange(*connection, prefix.bytes(), request, read_reply, deadline);
  if (result && made != nullptr) {
    const std::lock_guard lock(mutex_);
    made->connection = connection;
    made->generation = connection->generation;
    ++connection->live_trees;
  }
  give_back(connection);
  return result;
}

void Sandbox::release(const TreeRef& tree) {
  if (!tree.connection) return;
  const std::lock_guard lock(mutex_);
  Connection& connection = *tree.connection;
  if (connection.generation != tree.generation) return;
  connection.releases.push_back(tree.tree);
  if (connection.live_trees > 0) --connection.live_trees;
}

void Sandbox::start() {
  if (in_process_) return;
  std::shared_ptr<Connection> first;
  {
    const std::lock_guard lock(mutex_);
    first = connections_.front();
    if (stopping_ || first->busy || first->child) return;
    first->busy = true;
  }
  auto child = ChildProcess::start(kWorkerMode, {kWorkerMemory, kWorkerCpuTime});
  {
    const std::lock_guard lock(mutex_);
    // A failure to start shows again, with its reason, at the first request.
    if (child) first->child = std::make_shared<ChildProcess>(std::move(*child));
  }
  give_back(first);
}

void Sandbox::stop() {
  std::vector<std::shared_ptr<ChildProcess>> children;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& connection : connections_) {
      if (connection->child) children.push_back(connection->child);
    }
  }
  freed_.notify_all();
  for (const auto& child : children) child->kill();
}

CallFailure Sandbox::lose_worker(Connection& connection, std::string message) {
  const std::lock_guard lock(mutex_);
  if (stopping_) message = std::string(kStopped);
  connection.child.reset();
  ++connection.generation;
  connection.lost = message;
  connection.live_trees = 0;
  connection.releases.clear();
  return CallFailure{std::move(message), true};
}

std::expected<void, CallFailure> Sandbox::exchange(Connection& connection, std::span<const std::byte> prefix,
                                                   const Writer& request, const ReplyReader& read_fields,
                                                   std::chrono::milliseconds allowed) {
  if (in_process_) {
    if (!connection.worker) connection.worker = std::make_unique<Worker>();
    MemorySource in_prefix(prefix);
    MemorySink ignored;
    while (!in_prefix.empty() && connection.worker->serve(in_prefix, ignored)) {
    }
    MemorySource in(request.bytes());
    MemorySink out;
    if (!connection.worker->serve(in, out)) return std::unexpected(CallFailure{"The rasteriser refused a request", true});
    MemorySource reply(out.bytes());
    bool unreadable = false;
    auto result = read_reply(reply, [&](Source& source) { return read_fields(source); }, unreadable);
    if (unreadable) return std::unexpected(CallFailure{"The rasteriser gave an unreadable answer", true});
    return result;
  }

  const Clock::time_point deadline = Clock::now() + allowed;
  std::shared_ptr<ChildProcess> child;
  bool holds_trees = false;
  {
    const std::lock_guard lock(mutex_);
    child = connection.child;
    holds_trees = connection.live_trees > 0;
  }
  // A worker that has used half its processor time is replaced while it
  // holds no drawing.
  if (child && !holds_trees && child->cpu_time() > kRetireAfterCpu) {
    (void)lose_worker(connection, "it was replaced");
    child.reset();
  }
  if (!child) {
    auto started = ChildProcess::start(kWorkerMode, {kWorkerMemory, kWorkerCpuTime});
    if (!started) {
      return std::unexpected(CallFailure{"The rasteriser could not be started: " + started.error(), true});
    }
    child = std::make_shared<ChildProcess>(std::move(*started));
    const std::lock_guard lock(mutex_);
    if (stopping_) {
      child->kill();
      return std::unexpected(CallFailure{std::string(kStopped), true});
    }
    connection.child = child;
  }

  ChildSource in(*child, deadline);
  bool unreadable = false;
  std::expected<void, CallFailure> result;
  auto sent = child->write(prefix, deadline);
  if (sent) sent = child->write(request.bytes(), deadline);
  if (sent) result = read_reply(in, read_fields, unreadable);
  if (sent && !unreadable) return result;

  // The worker is lost: it ran over the deadline, ended, or said something
  // that is not a reply of ours.
  const std::optional<platform::ChildIoError> error = sent ? in.error() : std::optional(sent.error());
  std::optional<platform::ChildEnd> end;
  if (error == platform::ChildIoError::Ended) end = child->wait(Clock::now() + std::chrono::seconds(2));
  if (!end) {
    child->kill();
    end = child->wait(Clock::now() + std::chrono::seconds(10));
  }
  std::string message;
  if (error == platform::ChildIoError::TimedOut) {
    message = fmt::format("Rasterising took longer than {:g} s and was stopped",
                          std::chrono::duration<double>(allowed).count());
  } else if (!error) {
    message = "The rasteriser gave an unreadable answer";
  } else if (end) {
    message = lost_worker_message(*end);
  } else {
    message = "The rasteriser stopped answering";
  }
  return std::unexpected(lose_worker(connection, std::move(message)));
}

namespace {

// Every program that rasterises faces can be their rasteriser.
const platform::ChildModeRegistration kWorker(kWorkerMode, &run_worker);

}  // namespace

}  // namespace tickstone::svg::detail
