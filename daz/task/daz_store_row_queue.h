// dazStoreRowQueue: the row writes queued to the store's writer thread, so
// that the writer commits every row write waiting behind the one it runs in
// one transaction per store instead of one commit (and its syncs) each.
//
// Each row write is one writer job with a ticket; its rows wait here. The
// job that runs first takes its own rows and those of the row writes queued
// right behind it (tickets without a gap: no delete or other store job
// between them, so the order of the writes against those jobs stays), writes
// them as one batch, and owes its result to the jobs whose rows it took.
// Those run next, in ticket order, and answer that result without writing:
// a caller that waits for its ticket hears once its rows are committed, or
// the code of the commit that refused them.
//
// A row is written as it stood when it was queued; of two rows of one task
// taken together only the later one is written.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

template <typename Row>
class dazStoreRowQueue {
 public:
  // What one job takes: the rows to write (none when another job took them
  // and `owed` holds its result) and the ids of the tasks they belong to.
  struct Taken {
    bool owedResult = false;
    int32_t owed = 0;
    // Several writes, or one asked for as a batch: one transaction.
    bool batch = false;
    std::vector<Row> rows;
    std::vector<uint64_t> ids;
    size_t jobs = 0;  // row writes whose rows these are
  };

  // Queues `rows` under the ticket `post` returns; `post` queues the job to
  // the writer and runs under the queue's lock, so the job finds its rows.
  template <typename Post>
  uint64_t submit(std::vector<Row> rows, std::vector<uint64_t> ids, bool batch, Post post) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint64_t ticket = post();
    m_pending.push_back(Entry{ticket, std::move(rows), std::move(ids), batch});
    return ticket;
  }

  // Called by a row write's job on the writer: its own rows and those of
  // the row writes right behind it, or the result another job owes it.
  Taken take() {
    Taken taken;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_owed.empty()) {
      taken.owedResult = true;
      taken.owed = m_owed.front().second;
      m_owed.pop_front();
      return taken;
    }
    if (m_pending.empty()) return taken;
    uint64_t next = m_pending.front().ticket;
    std::vector<Entry> run;
    while (!m_pending.empty() && m_pending.front().ticket == next) {
      run.push_back(std::move(m_pending.front()));
      m_pending.pop_front();
      ++next;
    }
    taken.jobs = run.size();
    taken.batch = run.size() > 1 || run.front().batch;
    // The later row of a task wins; the rows keep the order of their last
    // write.
    std::unordered_set<uint64_t> seen;
    std::vector<Row*> kept;
    for (auto entry = run.rbegin(); entry != run.rend(); ++entry)
      for (auto row = entry->rows.rbegin(); row != entry->rows.rend(); ++row)
        if (seen.insert(row->id).second) kept.push_back(&*row);
    taken.rows.reserve(kept.size());
    for (auto row = kept.rbegin(); row != kept.rend(); ++row)
      taken.rows.push_back(std::move(**row));
    for (Entry& entry : run) taken.ids.insert(taken.ids.end(), entry.ids.begin(), entry.ids.end());
    // Reserved now: the jobs behind run only after this one returned.
    for (size_t i = 1; i < run.size(); ++i) m_owed.emplace_back(run[i].ticket, 0);
    m_settling = m_owed.size();
    return taken;
  }

  // The result of the batch `take` handed out, for the jobs it took along.
  void settle(const Taken& taken, int32_t rc) {
    if (taken.owedResult || taken.jobs < 2) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = m_owed.size() - m_settling; i < m_owed.size(); ++i) m_owed[i].second = rc;
    m_settling = 0;
  }

  // Row writes queued and not yet taken.
  size_t pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
  }

 private:
  struct Entry {
    uint64_t ticket;
    std::vector<Row> rows;
    std::vector<uint64_t> ids;
    bool batch;
  };
  mutable std::mutex m_mutex;
  std::deque<Entry> m_pending;
  std::deque<std::pair<uint64_t, int32_t>> m_owed;  // ticket -> result
  size_t m_settling = 0;                            // owed results of the batch now being written
};
