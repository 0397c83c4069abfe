# SPDX-License-Identifier: MIT
# Read by CPack once per generator: only the Debian package is laid out the
# Debian way (see packaging/debian-layout.cmake.in).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_CUSTOM_INSTALL_VARIABLES MORVELIN_DEBIAN_LAYOUT=TRUE)
endif()
