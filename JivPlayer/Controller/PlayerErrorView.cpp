#include "Controller/PlayerErrorView.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "Controller/PlayerErrorText.h"
#include "JVBasicService/LocalizableManager.h"

PlayerErrorView::PlayerErrorView(QWidget* parent) : QWidget(parent) {
  titleLabel = new QLabel(this);
  descLabel = new QLabel(this);
  descLabel->setMinimumHeight(20);
  descLabel->setWordWrap(true);
  closeButton = new QPushButton(QStringLiteral("×"), this);
  closeButton->setFixedSize(48, 48);
  retryButton = new QPushButton(LocalizableManager::string(QStringLiteral("player_failed_retry_button")), this);
  retryButton->setMinimumSize(119, 36);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 0, 20, 32);
  layout->addWidget(closeButton, 0, Qt::AlignRight | Qt::AlignTop);
  layout->addWidget(titleLabel, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addWidget(descLabel);
  layout->addSpacing(24);
  layout->addWidget(retryButton, 0, Qt::AlignHCenter);
  connect(closeButton, &QPushButton::clicked, this, [this] { hideView(); });
  connect(retryButton, &QPushButton::clicked, this, [this] { retryAction(); });
}

void PlayerErrorView::show(std::optional<qint64> errorId, bool isVideo) {
  titleLabel->setText(PlayerErrorText::title(errorId, isVideo, &LocalizableManager::string));
  const QString key = PlayerErrorText::descriptionKey(errorId);
  descLabel->setText(key.isEmpty() ? QString() : LocalizableManager::string(key));
  if (const std::optional<bool> retry = PlayerErrorText::retryVisible(errorId)) retryButton->setVisible(*retry);
  QWidget::show();
}

void PlayerErrorView::retryAction() {
  if (retryCallback) retryCallback();
  hideView();
}
