#include "Controller/SeekWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "JVBasicService/LocalizableManager.h"

namespace {
QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
}  // namespace

SeekWindowController::SeekWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("seekWindow"));
  setWindowTitle(L("menu_item_title_jump_to_time"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(L("seek_window_prompt"), this);
  label->setObjectName(QStringLiteral("seekPrompt"));
  layout->addWidget(label);
  time_ = new QTimeEdit(this);
  time_->setObjectName(QStringLiteral("seekTime"));
  time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  layout->addWidget(time_);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(L("seek_window_cancel"), this);
  cancel->setObjectName(QStringLiteral("seekCancel"));
  auto* ok = new QPushButton(L("seek_window_ok"), this);
  ok->setObjectName(QStringLiteral("seekOk"));
  ok->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SeekWindowController::initData(qint64 durationMs, qint64 positionMs) {
  const QTime zero(0, 0);
  time_->setMaximumTime(durationMs > 0 ? zero.addMSecs(std::min<qint64>(durationMs, 86399000)) : QTime(23, 59, 59));
  time_->setTime(zero.addMSecs(std::max<qint64>(0, std::min<qint64>(positionMs, 86399000))));
}

qint64 SeekWindowController::position() const { return QTime(0, 0).msecsTo(time_->time()); }

qint64 SeekWindowController::ask() {
  if (parentWidget()) {
    const QRect p = parentWidget()->frameGeometry();
    adjustSize();
    move(p.x() + (p.width() - width()) / 2, p.y() + (p.height() - height()) / 2);
  }
  return exec() == QDialog::Accepted ? position() : -1;
}
