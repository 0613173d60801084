// Releasing loop-bound objects: the creator's reference is the only one; when
// it goes, the object's libuv handle is closed and the object is freed in
// the close callback, never while its handle is open.
#pragma once

#include <uv.h>

namespace PTL {

template <class T>
struct ReferenceMgrDestructor {
  static void Destroy(T* object) { delete object; }
};

template <class T, class D>
struct UvHandleCloseHelper {
  static void OnClosed(uv_handle_t* handle) {
    T* object = static_cast<T*>(handle->data);
    if (object != nullptr) D::Destroy(object);
  }
};

}  // namespace PTL
