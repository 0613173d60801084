/* The D-Bus side of the host's service-started notice: one Post(s name,
 * s object, s userInfoJson) signal on the session bus, sent from a private
 * connection that is closed again at once. */
#include <dbus/dbus.h>

int jv_post_distributed_notification(const char* name, const char* object,
                                     const char* user_info_json) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!bus) {
    dbus_error_free(&error);
    return 0;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  int sent = 0;
  DBusMessage* signal = dbus_message_new_signal("/com/jivcloud/DistributedNotifications",
                                                "com.jivcloud.DistributedNotifications", "Post");
  if (signal && dbus_validate_utf8(name, NULL) && dbus_validate_utf8(object, NULL) &&
      dbus_validate_utf8(user_info_json, NULL) &&
      dbus_message_append_args(signal, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &object,
                               DBUS_TYPE_STRING, &user_info_json, DBUS_TYPE_INVALID)) {
    sent = dbus_connection_send(bus, signal, NULL) ? 1 : 0;
    dbus_connection_flush(bus);
  }
  if (signal) dbus_message_unref(signal);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return sent;
}
