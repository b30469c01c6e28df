# The Debian package: `cpack -G DEB` in a build directory makes
# ostrel_<version>-<revision>_<architecture>.deb from the install rules.

set(OSTREL_PACKAGE_MAINTAINER "Velmora University <ostrel@velmora.edu>"
  CACHE STRING "The Debian package's maintainer, \"Name <address>\": who answers for this build")

# The package's own revision: a package rebuilt with other values (another
# portal, another port) is the same version of the program, and apt installs
# it over the one installed only when its revision is higher.
set(OSTREL_PACKAGE_REVISION "1" CACHE STRING
  "The Debian package's revision, raised for each rebuild of one version: the package is <version>-<revision>")
ostrel_check_whole_number(OSTREL_PACKAGE_REVISION 1 999999 "the package's revision")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR "Velmora University")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "campus network login client with a tray icon")
set(CPACK_PACKAGE_DESCRIPTION
  "Ostrel logs this computer into the campus broadband network through the
internet service provider's web portal, keeps it logged in, and shows the
account's traffic and balance for the month. It lives in the notification
area, can remember the password in the desktop's keyring and can log in by
itself when the desktop session starts.")
# The package is made from the program's part of the build alone: cpack
# builds what is out of date there, and installs what that part installs,
# never the tests or the tools.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR}/shell;${PROJECT_NAME};ALL;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${OSTREL_PACKAGE_REVISION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends as dpkg-shlibdeps finds it from the libraries that the program
# links: the Qt 5, libsecret and libsodium packages of this system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese only: without a font that has them, every
# label is a row of empty boxes. Recommended rather than required, so that a
# desktop with a Chinese font of its own need not take one of these.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")

include(CPack)
