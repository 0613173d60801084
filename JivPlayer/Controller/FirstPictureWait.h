// Work a new media starts beside its opening that can wait for its first
// picture: the cast device search and the subtitle lookup share the
// processors (and the disk and the network) with the opening, the decoding
// and the first conversion, and would put the picture off.
//
// From `opening()` on, `run` keeps what it is given; `release()` (the
// picture shown, the open failed or ended, or the controller's bound of
// waiting ran out) runs it in the order given. Outside an opening `run`
// runs at once. A new opening while work waits keeps it waiting for the
// new media's picture.
#pragma once

#include <functional>
#include <vector>

class FirstPictureWait {
 public:
  using Work = std::function<void()>;

  void opening() { waiting_ = true; }
  bool waiting() const { return waiting_; }
  void run(Work work);
  void release();

 private:
  bool waiting_ = false;
  std::vector<Work> kept_;
};
