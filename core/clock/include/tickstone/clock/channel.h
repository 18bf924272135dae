#pragma once

// A channel that carries one message from a worker thread to the event-loop
// thread. The receiver only ever polls; dropping it abandons the job, whose
// send then fails silently. A sender dropped without sending closes the
// channel, which is how a job that died is told apart from one still running.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace tickstone::clock {

template <typename T>
class Sender;
template <typename T>
class Receiver;

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::optional<T> message;
  bool sender_alive = true;
  bool receiver_alive = true;
};

// What a poll finds: nothing yet, a closed channel without a message, or the message.
struct Pending {};
struct Closed {};
template <typename T>
using Polled = std::variant<Pending, Closed, T>;

template <typename T>
class Sender {
public:
  explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept = default;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }

  // False when the receiver is gone (the message is dropped).
  bool send(T message) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->message = std::move(message);
    return true;
  }

private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
  explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->message.reset();
  }

  // Never blocks beyond the sender's brief hold of the lock.
  [[nodiscard]] Polled<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->message) {
      T message = std::move(*state_->message);
      state_->message.reset();
      return Polled<T>(std::in_place_index<2>, std::move(message));
    }
    if (!state_->sender_alive) return Closed{};
    return Pending{};
  }

  // Whether try_receive would find the message or a closed channel; takes nothing.
  [[nodiscard]] bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->message.has_value() || !state_->sender_alive;
  }

private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <typename T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tickstone::clock
