# The Debian packages of what the install rules install, their files under /usr: make package,
# or cpack in the build folder. One package per install component: vantor, the window, and
# vantor-cli, the command line, which needs no Qt. Their maintainer is set in CMakeLists.txt, as
# the changelog names it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor)
set(CPACK_PACKAGE_VENDOR "The Vantor developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vantor cli)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_VANTOR_PACKAGE_NAME vantor)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME vantor-cli)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTOR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform: without it a Wayland session runs the window through XWayland, and a
# compositor without XWayland cannot show it at all. The command line needs no display.
set(CPACK_DEBIAN_VANTOR_PACKAGE_RECOMMENDS qt6-wayland)
# Each package's synopsis, then its long description as dpkg shows it: lines under 80 columns,
# paragraphs apart. The synopses differ, so the project-wide summary that CPack would put first
# is left unset.
string(JOIN "\n" CPACK_DEBIAN_VANTOR_DESCRIPTION
       "create a file of an exact size"
       "Vantor is a small desktop tool that creates a file of exactly the size typed,"
       "in bytes or in units from Kb to Eb. It fills the file with zeros or with"
       "pseudo-random bytes, or in quick mode only sets its length, reserving the"
       "space where the file system can."
       ""
       "It is meant for testing disks, quotas, uploads and copy speeds.")
string(JOIN "\n" CPACK_DEBIAN_CLI_DESCRIPTION
       "create a file of an exact size, or check one, from a shell"
       "vantor-cli is the command line of Vantor, for scripts and servers: the same"
       "engine creates a file of exactly the size given, of zeros, of pseudo-random"
       "bytes from a seed, or only of its length, reserving the space where the"
       "file system can. It reports in words or in JSON, with exit codes, and"
       "checks a file it made by reading it back from the medium."
       ""
       "It needs no graphical libraries and no root.")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/staged_modes.cmake)
# make package_source: the tracked tree, without builds.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git" "/build/" "__pycache__")
include(CPack)
