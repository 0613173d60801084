/*
 * Moves the searching row's number with a chain of single timer calls. configure() reports the
 * row's look and schedules the first call; tick() stores the next value in the row, reports it and
 * schedules again until 99.9 is reached. configure(), unbind() and the destructor cancel a waiting
 * call.
 */
#include "CastScreen/CastSearchProgress.h"

#include <QRandomGenerator>
#include <cmath>

#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"

namespace cast_progress {

// bounded() leaves out its upper end, so hi + 1 makes hi itself possible.
Draw systemDraw() {
  return [](int lo, int hi) { return int(QRandomGenerator::global()->bounded(lo, hi + 1)); };
}

double next(double progress, const Draw& draw, bool* finished) {
  *finished = false;
  if (progress > 91) {
    const double sum = progress + draw(0, 1);
    if (sum >= 99.9) {
      *finished = true;
      return 99.9;
    }
    return sum;
  }
  // From exactly 91 this can give 100 without finishing; searchingText() then shows 99.9, and the
  // next tick ends there.
  return progress + 5 + (progress < 60 ? draw(0, 9) : draw(0, 4));
}

QString decimalText(double value) {
  // The shortest form of 17 is "17", which becomes "17.0"; a text with an exponent stays as it is.
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
    text += QStringLiteral(".0");
  return text;
}

QString searchingText(double progress) {
  return LocalizableManager::string(QStringLiteral("cast_search_searching")) + QLatin1Char('\n') +
         decimalText(std::min(progress, 99.9)) + QLatin1Char('%');
}

Look look(const CastRowItem& row) {
  if (row.isError)
    return {LocalizableManager::string(QStringLiteral("cast_search_network_error")), 36, false};
  if (row.isNothing)
    return {LocalizableManager::string(QStringLiteral("cast_search_nothing")), 18, false};
  return {searchingText(row.progress), 36, true};
}

}  // namespace cast_progress

CastSearchProgress::CastSearchProgress(jv::rx::Scheduler& scheduler, cast_progress::Draw draw)
    : scheduler_(scheduler), draw_(std::move(draw)) {}

CastSearchProgress::~CastSearchProgress() {
  if (timer_) timer_->dispose();
}

void CastSearchProgress::configure(CastRowItemPtr row) {
  row_ = std::move(row);
  stopTimer();
  if (!row_) return;
  const cast_progress::Look look = cast_progress::look(*row_);
  if (onLook) onLook(look);
  if (look.runsTimer) schedule();
}

void CastSearchProgress::unbind() {
  row_.reset();
  stopTimer();
}

void CastSearchProgress::schedule() {
  timer_ = scheduler_.schedule(1000, [this] { tick(); });
}

void CastSearchProgress::tick() {
  // This call has fired, so its handle is dropped; timerRunning() is then false unless schedule()
  // sets a new one.
  timer_.reset();
  if (!row_) return;
  bool finished = false;
  row_->progress = cast_progress::next(row_->progress, draw_, &finished);
  if (onLook) onLook({cast_progress::searchingText(row_->progress), 36, !finished});
  if (finished) {
    Common::log(QStringLiteral("invalidateTimer"));
    return;
  }
  schedule();
}

void CastSearchProgress::stopTimer() {
  if (!timer_) return;
  timer_->dispose();
  timer_.reset();
  Common::log(QStringLiteral("invalidateTimer"));
}
