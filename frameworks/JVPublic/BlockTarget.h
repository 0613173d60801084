// Watching a property of a QObject with a closure.
//
// addObserverForKeyPath(object, "name", block) calls block(object, old, new)
// every time the property "name" of `object` announces a change through its
// NOTIFY signal, synchronously on the thread that made the change. `old` is
// the value the property had at the previous notification (or at
// registration), `new` the value it has now; a value the property cannot
// give arrives as an invalid QVariant.
//
// The observations of an object are kept in a registry that is a child of
// the object, so they live exactly as long as the object: there is no
// removal. Several observations of one property all fire, in the order they
// were added. Add observations from the object's thread.
#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QVariant>
#include <functional>

class BlockTarget : public QObject {
  Q_OBJECT

 public:
  using Block =
      std::function<void(QObject* object, const QVariant& oldValue, const QVariant& newValue)>;

  explicit BlockTarget(QObject* parent = nullptr) : QObject(parent) {}

  Block block;

  // Starts watching `property` of `object`; false when the property has no
  // change signal and so cannot be watched.
  bool observe(QObject* object, const QMetaProperty& property);

 public slots:
  void observeValue();

 private:
  QObject* observed_ = nullptr;
  QMetaProperty property_;
  QVariant lastValue_;
};

// Does nothing for an empty key path, or (with a warning) for one that names
// no property of `object` with a change signal.
void addObserverForKeyPath(QObject* object, const QString& keyPath, BlockTarget::Block block);
