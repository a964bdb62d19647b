# What a system install holds besides the program (the host adds that) and the Debian
# package around it: `cpack` in a build directory makes quorvane_<version>_<arch>.deb.
include(GNUInstallDirs)
# Packing needs only what is installed; without this it would first build every target
# of the build directory (tests, tools) through `preinstall`.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(QV_PACKAGE_MAINTAINER "Quorvane developers <packages@quorvane.pro>"
    CACHE STRING "Maintainer field of the Debian package")

install(FILES ${CMAKE_CURRENT_LIST_DIR}/pro.quorvane.app.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT quorvane)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/quorvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT quorvane)

configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright.head @ONLY)
# Written per run: two packs at once in one build directory must not mix their files.
install(CODE "
  string(RANDOM LENGTH 12 run)
  set(QV_COPYRIGHT_HEAD \"${CMAKE_BINARY_DIR}/packaging/copyright.head\")
  set(QV_UI_DIR \"${PROJECT_SOURCE_DIR}/ui\")
  set(QV_COPYRIGHT_OUT \"${CMAKE_BINARY_DIR}/packaging/\${run}/copyright\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/copyright.cmake\")
  file(INSTALL \"\${QV_COPYRIGHT_OUT}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  file(REMOVE_RECURSE \"${CMAKE_BINARY_DIR}/packaging/\${run}\")
" COMPONENT quorvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Trading ladder for the Polymarket prediction markets")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop trading terminal for Polymarket built around the price ladder: one window
per outcome with live book depth on the Back and Lay sides, the trader's own orders,
traded volume and profit per price, where one click places or cancels a signed limit
order. A market browser, wallet onboarding and settings come with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Keys are kept in the desktop's secret service, which speaks over the session bus.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, default-dbus-session-bus | dbus-session-bus")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_PACKAGE_MAINTAINER}")
include(CPack)
