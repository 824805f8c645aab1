# The Debian package (make deb): CPack's DEB generator over the install rules.

# The program's VERSION constant is generated from the project's version too, so the package, the
# manual page and the metadata can never disagree with what the program reports.
set(BRIMVANE_VERSION ${PROJECT_VERSION})
set(BRIMVANE_RELEASE_DATE 2026-12-16)
set(BRIMVANE_MAINTAINER "HollowStar <brimvane@hollowstar.example>")
set(BRIMVANE_HOMEPAGE "https://hollowstar.example/brimvane")
set(BRIMVANE_LICENSE LicenseRef-HollowStar-proprietary)

add_subdirectory(packaging)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brimvane)
set(CPACK_PACKAGE_VERSION ${BRIMVANE_VERSION})
set(CPACK_PACKAGE_VENDOR HollowStar)
set(CPACK_PACKAGE_CONTACT ${BRIMVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "icon kit forge: PNG, ICO and SVG icons from images")
set(CPACK_PACKAGE_DESCRIPTION
    "HollowStar Brimvane turns source images (BMP, GIF, ICO, JPEG, PNG, TIFF,
WebP) into icon kits: for every requested size a square PNG and an SVG that
wraps that PNG, plus one multi-size ICO per source. Sizes and formats come
from named presets, kept in a JSON file.")
if(BRIMVANE_WINDOW)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "

Started with arguments, brimvane is a command-line tool; started without, it
opens a desktop window.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BRIMVANE_HOMEPAGE})
# Library dependencies come from dpkg-shlibdeps; xdg-open serves "Open Output Folder". The toolkit
# loads its display plugins at run time, which no library lists, and Qt only recommends them:
# without them the window program cannot start.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(BRIMVANE_WINDOW)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
