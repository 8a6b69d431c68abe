# The Debian package of the Linux programs (`cpack -G DEB`, as scripts/package
# runs it): everything the install rules put under /usr, binaries stripped,
# the dependencies worked out by dpkg-shlibdeps from the binaries themselves.

set(CPACK_PACKAGE_NAME "orvamy-gif")
set(CPACK_PACKAGE_VENDOR "OrvamyGIF developers")
set(CPACK_PACKAGE_CONTACT "${ORVAMY_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ORVAMY_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen recorder that makes animated GIFs around the mouse pointer")
set(CPACK_PACKAGE_DESCRIPTION
    "OrvamyGIF records an animated GIF of a rectangle of the screen that follows
the mouse pointer. Set the width, the height and the frame rate, start with
the Record button or F7 and stop with the Stop button or F8, also while
another program has the focus. The GIF is saved in the Pictures folder and
put on the clipboard, ready to paste into a chat or a document.
.
It records on X11 and, through the screen-cast portal and PipeWire, on
Wayland desktops, where orvamy-gif --start, --stop and --toggle can be bound
to keys. orvamy-gifenc encodes BMP frames into a GIF as the recorder does.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # orvamy-gif_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Not linked, but what a Wayland session needs: Qt's Wayland platform plugin
# and the portal that shares the screen (X11's plugin comes with libqt6gui6).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-desktop-portal")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
