// QuotaController: the byte quota shared by every upload pipe. A pipe asks
// for the bytes of its next chunk (AcquireQuota) and, when it got less than
// it asked, queues itself once (WatchQuotaOnce) to be woken when new quota
// arrives. Waiters are linked through hooks inside them, so waiting and
// waking allocate nothing. Each wake-up pass wakes at most as many waiters
// as were queued when it began: a waiter that queues again while woken
// waits for the next pass.
//
// Engine main thread only.
#pragma once

#include <cstdint>
#include <limits>

class QuotaController;

class QuotaRequester {
 public:
  virtual ~QuotaRequester() = default;
  // New quota may be there; the requester may ask again and queue again.
  virtual void OnUploadDataQuotaRefreshed() = 0;

  bool IsWatchingQuota() const { return m_quotaOwner != nullptr; }

 private:
  friend class QuotaController;
  QuotaRequester* m_quotaPrev = nullptr;
  QuotaRequester* m_quotaNext = nullptr;
  QuotaController* m_quotaOwner = nullptr;
};

class QuotaController {
 public:
  static constexpr int64_t kInfinite = std::numeric_limits<int64_t>::min();
  // Asks below this size, or short of the quota by at most this much, are
  // granted whole (the quota may go this far below zero).
  static constexpr uint64_t kFloor = 4096;

  QuotaController() = default;
  ~QuotaController();
  QuotaController(const QuotaController&) = delete;
  QuotaController& operator=(const QuotaController&) = delete;

  // A host build's own rule for one grant: takes what it grants of `size`
  // from `quota` (kInfinite: no limit) and answers it.
  using GrantForm = uint64_t (*)(int64_t& quota, uint64_t size);

  // The bytes granted for an ask of `size`; with `allOrNothing` either
  // all of them or none. With a grant form, the form decides.
  uint64_t AcquireQuota(uint64_t size, bool allOrNothing);
  void SetGrantForm(GrantForm form) { m_grantForm = form; }
  // Queues the requester (at the end) to be woken once; already queued:
  // nothing.
  void WatchQuotaOnce(QuotaRequester* requester);
  // Takes a queued requester off the queue (not queued: nothing).
  void CancelWatch(QuotaRequester* requester);
  // A new period's `amount` bytes, handed out among the waiters.
  void UpdateQuota(int64_t amount);
  // Wakes waiters while the quota lasts, without refilling.
  void NotifyQuotaRefreshed();
  // No limit any more: every waiter is woken.
  void EngageInfiniteQuota();

  int64_t Quota() const { return m_quota; }
  bool IsInfinite() const { return m_quota == kInfinite; }
  uint64_t WaiterCount() const { return m_count; }
  int64_t RefillAmount() const { return m_refill; }
  void SetRefillAmount(int64_t amount) { m_refill = amount; }

 private:
  bool HasQuota() const { return m_quota == kInfinite || m_quota > 0; }
  // Wakes at most `most` waiters, oldest first, while `whileQuota` is off
  // or the quota lasts.
  void Wake(uint64_t most, bool whileQuota);
  QuotaRequester* PopFront();

  QuotaRequester* m_head = nullptr;
  QuotaRequester* m_tail = nullptr;
  uint64_t m_count = 0;
  int64_t m_quota = kInfinite;
  int64_t m_refill = -1;
  GrantForm m_grantForm = nullptr;
};
