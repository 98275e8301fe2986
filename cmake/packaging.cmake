# The Debian package, built by CPack from the install rules (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessellor)
set(CPACK_PACKAGE_VENDOR "Tessellor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessellor maintainers <maintainers@tessellor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor of ANSI/NIST-ITL biometric transactions")
# Debian shows the lines as written: kept under 80 columns, "." between the
# paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tessellor opens ANSI/NIST-ITL 1-2000 and 1-2007 transaction files (.nist,"
  ".eft, .an2, .ebts, .an2k) and shows every record with its fields and"
  "images: fingerprints in WSQ, JPEG, JPEG 2000, PNG, Group 4 and raw gray"
  "scale, faces, irises, signatures and minutiae. It edits fields and records,"
  "inserts images, saves byte for byte and extracts whole folders of"
  "transactions into plain files."
  "."
  "An image viewer for WSQ and the common raster formats comes with it, and"
  "tessellor-cli, which reads, checks, edits, converts and extracts"
  "transactions from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from the distribution; dpkg-shlibdeps (dpkg-dev)
# names their packages and versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins, so no library dependency shows them: the X11/Wayland
# platform plugins without which no window opens, and Qt's further image
# readers for the image viewer's less common formats.
if(TARGET tessellor)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
endif()

include(CPack)
