/*
 * Calls closures when a QObject property announces a change. Registration checks the property,
 * finds or creates the object's registry, and adds a target that connects itself to the NOTIFY
 * signal. Each signal then makes the target read the property and pass the old and new values to
 * its closure. Ownership runs from object to registry to target.
 */
#include "JVPublic/BlockTarget.h"

#include <QHash>
#include <QList>
#include <QMetaMethod>

namespace {

constexpr const char* kRegistryName = "jv.blockTargets";

// The observations of one object, by key path, in registration order. A
// child of the object: it goes, and its targets with it, when the object goes.
class BlockTargetRegistry : public QObject {
 public:
  explicit BlockTargetRegistry(QObject* object) : QObject(object) { setObjectName(kRegistryName); }
  QHash<QString, QList<BlockTarget*>> targets;
};

BlockTargetRegistry* getBlockTargets(QObject* object) {
  for (QObject* child : object->children()) {
    if (child->objectName() == QLatin1String(kRegistryName)) {
      // The name alone is no proof of type, so the cast decides; the class has no Q_OBJECT, which
      // rules out qobject_cast.
      if (auto* registry = dynamic_cast<BlockTargetRegistry*>(child)) return registry;
    }
  }
  return new BlockTargetRegistry(object);
}

}  // namespace

bool BlockTarget::observe(QObject* object, const QMetaProperty& property) {
  if (!property.hasNotifySignal()) return false;
  observed_ = object;
  property_ = property;
  // This first reading becomes the old value of the first notification.
  lastValue_ = property.read(object);
  const int slot = metaObject()->indexOfSlot("observeValue()");
  return QObject::connect(object, property.notifySignal(), this, metaObject()->method(slot),
                          Qt::DirectConnection);
}

void BlockTarget::observeValue() {
  if (!block || !observed_) return;
  // The stored value is replaced before the block runs, so a block that sets the property again
  // sees the current value as its old one.
  QVariant oldValue = std::exchange(lastValue_, property_.read(observed_));
  block(observed_, oldValue, lastValue_);
}

void addObserverForKeyPath(QObject* object, const QString& keyPath, BlockTarget::Block block) {
  if (!object || keyPath.isEmpty()) return;
  const QMetaObject* meta = object->metaObject();
  const int index = meta->indexOfProperty(keyPath.toUtf8().constData());
  if (index < 0 || !meta->property(index).hasNotifySignal()) {
    qWarning("addObserverForKeyPath: %s has no observable property \"%s\"", meta->className(),
             qUtf8Printable(keyPath));
    return;
  }
  BlockTargetRegistry* registry = getBlockTargets(object);
  auto* target = new BlockTarget(registry);
  target->block = std::move(block);
  target->observe(object, meta->property(index));
  registry->targets[keyPath].append(target);
}
