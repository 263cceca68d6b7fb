# The Debian package of what the install rules install, its files under /usr: make package, or
# cpack in the build folder. Its maintainer is set in CMakeLists.txt, as the changelog names it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor)
set(CPACK_PACKAGE_VENDOR "The Vantor developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "create a file of an exact size")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME vantor)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTOR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform: without it a Wayland session runs the window through XWayland, and a
# compositor without XWayland cannot show it at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# The long description as dpkg shows it: lines under 80 columns, paragraphs apart.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Vantor is a small desktop tool that creates a file of exactly the size typed,"
       "in bytes or in units from Kb to Eb. It fills the file with zeros or with"
       "pseudo-random bytes, or in quick mode only sets its length, reserving the"
       "space where the file system can."
       ""
       "It is meant for testing disks, quotas, uploads and copy speeds.")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/staged_modes.cmake)
# make package_source: the tracked tree, without builds.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git" "/build/" "__pycache__")
include(CPack)
