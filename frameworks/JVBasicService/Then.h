// Configuration in place, for setting up a value where it is declared:
//
//   auto* label = Then::then(new QLabel, [](QLabel* l) { l->setText("x"); });
//   QSize size = Then::with(base, [](QSize& s) { s.setWidth(10); });
//
// then() hands an object to the block and returns that same object; with()
// hands a copy to the block and returns the changed copy, leaving the
// original as it was (a copied pointer still names the same object); do_()
// only calls the block. Whatever the block throws passes through.
#pragma once

#include <utility>

namespace Then {

template <class T, class Block>
T* then(T* object, Block&& block) {
  std::forward<Block>(block)(object);
  return object;
}

template <class T, class Block>
T with(const T& value, Block&& block) {
  T copy = value;
  std::forward<Block>(block)(copy);
  return copy;
}

template <class T, class Block>
void do_(T&& value, Block&& block) {
  std::forward<Block>(block)(std::forward<T>(value));
}

}  // namespace Then
