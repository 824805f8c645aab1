# What the installed files say about the program: the manual page and the metadata take the
# version, release date, homepage and licence from here. The Debian packages are built by
# debian/rules (make deb); debian/changelog names the same version and date, which a test checks.

# The program's VERSION constant is generated from the project's version too, so the package, the
# manual page and the metadata can never disagree with what the program reports.
set(BRIMVANE_VERSION ${PROJECT_VERSION})
set(BRIMVANE_RELEASE_DATE 2026-12-16)
set(BRIMVANE_HOMEPAGE "https://hollowstar.example/brimvane")
set(BRIMVANE_LICENSE LicenseRef-HollowStar-proprietary)

add_subdirectory(packaging)
