#include "upload/quota_controller.h"

#include <algorithm>

QuotaController::~QuotaController() {
  while (PopFront() != nullptr) {
  }
}

uint64_t QuotaController::AcquireQuota(uint64_t size, bool allOrNothing) {
  if (m_grantForm != nullptr) return m_grantForm(m_quota, size);
  if (m_quota == kInfinite) return size;
  if (m_quota <= 0) return 0;
  const uint64_t q = static_cast<uint64_t>(m_quota);
  uint64_t grant = 0;
  if (size <= kFloor || size <= q || size - q <= kFloor) {
    grant = size;
  } else if (allOrNothing) {
    return 0;
  } else {
    grant = std::max(q, kFloor);
  }
  m_quota -= static_cast<int64_t>(grant);
  return grant;
}

void QuotaController::WatchQuotaOnce(QuotaRequester* r) {
  if (r == nullptr || r->m_quotaOwner != nullptr) return;
  r->m_quotaOwner = this;
  r->m_quotaPrev = m_tail;
  r->m_quotaNext = nullptr;
  if (m_tail != nullptr)
    m_tail->m_quotaNext = r;
  else
    m_head = r;
  m_tail = r;
  ++m_count;
}

void QuotaController::CancelWatch(QuotaRequester* r) {
  if (r == nullptr || r->m_quotaOwner != this) return;
  if (r->m_quotaPrev != nullptr)
    r->m_quotaPrev->m_quotaNext = r->m_quotaNext;
  else
    m_head = r->m_quotaNext;
  if (r->m_quotaNext != nullptr)
    r->m_quotaNext->m_quotaPrev = r->m_quotaPrev;
  else
    m_tail = r->m_quotaPrev;
  r->m_quotaPrev = r->m_quotaNext = nullptr;
  r->m_quotaOwner = nullptr;
  --m_count;
}

QuotaRequester* QuotaController::PopFront() {
  QuotaRequester* r = m_head;
  if (r != nullptr) CancelWatch(r);
  return r;
}

void QuotaController::Wake(uint64_t most, bool whileQuota) {
  for (uint64_t i = 0; i < most; ++i) {
    if (whileQuota && !HasQuota()) return;
    QuotaRequester* r = PopFront();
    if (r == nullptr) return;
    r->OnUploadDataQuotaRefreshed();
  }
}

void QuotaController::UpdateQuota(int64_t amount) {
  if (m_count == 0) {
    m_quota = amount;
    return;
  }
  m_quota = 0;
  int64_t slice = amount / static_cast<int64_t>(m_count);
  if (slice <= static_cast<int64_t>(kFloor)) slice = static_cast<int64_t>(kFloor);
  if (slice >= amount) {
    m_quota = amount;
  } else {
    while (amount > slice) {
      if (m_count == 0) {
        m_quota += amount;
        return;
      }
      m_quota += slice;
      if (m_quota > 0) Wake(m_count, true);
      amount -= slice;
    }
    m_quota += amount;
  }
  Wake(m_count, true);
}

void QuotaController::NotifyQuotaRefreshed() { Wake(m_count, true); }

void QuotaController::EngageInfiniteQuota() {
  m_quota = kInfinite;
  Wake(m_count, false);
}
