#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so that the endpoint's
# fixed port 60342 is the command's alone and nothing it starts reaches past the machine. CTest
# runs every end-to-end test through it (cmake/ZavoLibrary.cmake), so they run side by side; the
# Windows step runs its suites through it. Children (zavo, Wine, browsers) share the namespace.
#   scripts/in-own-network.sh COMMAND [ARGUMENTS...]
exec unshare -n sh -c 'ip link set lo up && exec "$@"' in-own-network "$@"
