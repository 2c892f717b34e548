#pragma once
// Bridge messages wait in a queue and are handed to the core a few
// milliseconds' worth at a time, after the toolkit's input and drawing: a
// page that floods the bridge then never keeps a key press (the hot key)
// or a frame waiting behind hundreds of calls, which an engine hands over
// at once. The platform schedules the batches; this decides their size.
#include <deque>
#include <utility>

namespace shell {

template <class Message>
class MessageQueue {
 public:
  static constexpr long long kBatchUs = 2000;

  // Queues `message`; true when the queue was empty, so that a batch is
  // to be scheduled.
  bool push(Message message) {
    queue_.push_back(std::move(message));
    return queue_.size() == 1;
  }
  // One batch: hands messages to `handle` until the batch's time is up
  // (`now` in microseconds) or `stop` holds (the view has gone). Whether
  // messages are left for another batch.
  template <class Handle, class Now, class Stop>
  bool drain(Handle&& handle, Now&& now, Stop&& stop) {
    if (queue_.empty()) return false;
    const long long until = now() + kBatchUs;
    do {
      Message message = std::move(queue_.front());
      queue_.pop_front();
      handle(std::move(message));
      if (stop()) return false;
    } while (!queue_.empty() && now() < until);
    return !queue_.empty();
  }
  bool empty() const { return queue_.empty(); }
  // The page that sent them has gone.
  void clear() { queue_.clear(); }

 private:
  std::deque<Message> queue_;
};

}  // namespace shell
