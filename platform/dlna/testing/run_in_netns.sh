#!/usr/bin/env bash
# Runs a command in a private network namespace made for casting tests:
# loopback up, and a veth pair whose one end carries 127.0.0.2/32 and the
# route for the SSDP multicast group, so that UPnP stacks (which refuse the
# loopback device) have an interface to use and nothing leaves the namespace.
#
#   run_in_netns.sh [--lo-only] command args...
#
# With --lo-only the namespace has the loopback device alone: no interface a
# UPnP stack can use.
set -euo pipefail

if [ "${JV_IN_CAST_NETNS:-}" != "1" ]; then
  export JV_IN_CAST_NETNS=1
  exec unshare --net -- "$0" "$@"
fi

lo_only=0
if [ "${1:-}" = "--lo-only" ]; then
  lo_only=1
  shift
fi

ip link set lo up
# The renderers the tests start listen on ports from 49200 up; the ports this
# namespace gives connections of its own stay below them. Otherwise a probe of
# a renderer's port before it listens may be given that very port as its own,
# connect to itself, and leave the port in TIME-WAIT for a minute, so that the
# renderer cannot bind it.
sysctl -qw net.ipv4.ip_local_port_range="32768 49151"
if [ "$lo_only" = 0 ]; then
  ip link add jvcast0 type veth peer name jvcast1
  ip addr add 127.0.0.2/32 dev jvcast0
  ip link set jvcast0 up
  ip link set jvcast1 up
  # 127/8 on a device other than lo counts as martian unless allowed.
  sysctl -qw net.ipv4.conf.jvcast0.route_localnet=1
  sysctl -qw net.ipv4.conf.all.route_localnet=1
  ip route add 239.255.255.250/32 dev jvcast0
  export JV_CAST_INTERFACE=jvcast0
fi
exec "$@"
