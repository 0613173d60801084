/*
 * Turns pan steps into view angles and keeps the guide's state, both in memory and in the defaults
 * store. The constructor reads the stored mark; a drag, removeUserGuide and the destructor write
 * it.
 */
#include "Panorama/PanoramaGesture.h"

#include <QJsonObject>
#include <algorithm>

#include "platform/DefaultsStore.h"

namespace {
constexpr const char* kUserGuideInfo = "UserGuideInfo";
constexpr const char* kPanoramaAngle = "panoramaAngle";

QJsonObject userGuideInfo() {
  const QJsonValue value = jv::DefaultsStore::standard().value(kUserGuideInfo);
  return value.isObject() ? value.toObject() : QJsonObject();
}
}  // namespace

bool panoramaGuideShown() {
  const QJsonValue shown = userGuideInfo().value(kPanoramaAngle);
  // The stored value must be a bool: a number 1 counts as not shown.
  return shown.isBool() && shown.toBool();
}

void markPanoramaGuideShown() {
  // Reads the whole object and adds one key, so the other entries survive the write.
  QJsonObject info = userGuideInfo();
  info.insert(kPanoramaAngle, true);
  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  defaults.set(kUserGuideInfo, info);
  defaults.synchronize();
}

PanoramaGesture::PanoramaGesture(jv::rx::Scheduler& scheduler, AngleSink sendAngle,
                                 std::function<void()> onGuideRemoved)
    : scheduler_(scheduler),
      sendAngle_(std::move(sendAngle)),
      onGuideRemoved_(std::move(onGuideRemoved)) {
  guideShowing = !panoramaGuideShown();
}

PanoramaGesture::~PanoramaGesture() {
  // Cancels the fade first, so its callback cannot run on a destroyed object.
  fade_.dispose();
  markPanoramaGuideShown();
}

void PanoramaGesture::scrollAngle(QPointF& translation) {
  hideUserGuide();
  horizental += translation.x() / 10;
  // The limited value is what is stored, so dragging back from 90 takes effect at once.
  vertical = std::max(std::min(vertical + translation.y() / 10, 90.0), -90.0);
  if (sendAngle_) sendAngle_(horizental, vertical);
  translation = QPointF(0, 0);
}

void PanoramaGesture::hideUserGuide() {
  // Only the first step fades; later steps find the guide gone or fading.
  if (!guideShowing || guideFading) return;
  markPanoramaGuideShown();
  guideFading = true;
  fade_ = scheduler_.schedule(kGuideFadeMs, [this] {
    guideShowing = false;
    if (onGuideRemoved_) onGuideRemoved_();
  });
}

void PanoramaGesture::removeUserGuide() {
  // Without this, a running fade would report the removal a second time.
  fade_.dispose();
  if (guideShowing) {
    guideShowing = false;
    if (onGuideRemoved_) onGuideRemoved_();
  }
  markPanoramaGuideShown();
}
