# One Debian package, halvex-cloud_<version>_<arch>.deb, from the install rules
# beside this file.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${HALVEX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${HALVEX_MAINTAINER})
# Paths written into the files (the polkit action) follow the same prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line is the synopsis; CPack indents the rest and turns the blank
# line into the paragraph separator Debian expects.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "client for Halvex private overlay networks
Halvex Cloud joins this computer to the private overlay network that a
Halvex server runs on Nebula. It imports the configuration the server
issued, from a QR code or a file, adapts it before every connection and
hands it to the Tessarine service, a background program that runs the
tunnel with administrator rights.

The desktop app lists the network's devices and how each one is reached,
chooses relays, an exit node and the devices allowed to connect, and lives
in the system tray. A command line does the same for scripts and remote
machines.")

# Library dependencies come from what the binaries actually link; the app
# library is found through its RUNPATH inside the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${HALVEX_PRIVATE_LIBDIR})
# nebula runs the tunnel; pkexec asks for the administrator's password; the
# screens draw with Roboto and the Material Design icons font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nebula, pkexec, fonts-roboto, fonts-material-design-icons-iconfont")
# The ping of a device falls back to the ping program where no ICMP socket opens.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "iputils-ping")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/maintainer/prerm ${CMAKE_CURRENT_BINARY_DIR}/maintainer/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
