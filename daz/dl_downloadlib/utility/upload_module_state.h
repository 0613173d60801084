// What the rest of the engine reads of seeding: whether this peer serves
// what it holds (the upload switch) and whether an upload manager runs.
// The engine main thread's upload module answers while it exists; before
// and after (and in tests) the stored values stand in.
#pragma once

#include <atomic>
#include <cstdint>

class UploadModuleState {
 public:
  // Answers for the running module.
  class Source {
   public:
    virtual ~Source() = default;
    virtual bool CurrentUploadSwitch() = 0;
    virtual int32_t CurrentOpenState() = 0;
  };

  static bool GetUploadSwitch() {
    Source* s = Current().load();
    return s != nullptr ? s->CurrentUploadSwitch() : Switch().load();
  }
  static void SetUploadSwitch(bool on) { Switch().store(on); }
  // 1 not open, 0 an upload manager runs, 2 the last opening failed.
  static int32_t GetOpenState() {
    Source* s = Current().load();
    return s != nullptr ? s->CurrentOpenState() : OpenState().load();
  }
  static void SetOpenState(int32_t state) { OpenState().store(state); }
  static void SetSource(Source* source) { Current().store(source); }

 private:
  static std::atomic<bool>& Switch() {
    static std::atomic<bool> on{false};
    return on;
  }
  static std::atomic<int32_t>& OpenState() {
    static std::atomic<int32_t> state{1};
    return state;
  }
  static std::atomic<Source*>& Current() {
    static std::atomic<Source*> source{nullptr};
    return source;
  }
};
