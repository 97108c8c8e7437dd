# `make package`: the Debian package, made by CPack from the install rules of the tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvath-dns)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVATH_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manage the DNS zones of a Korvath DNS account as zone files")
set(CPACK_PACKAGE_DESCRIPTION
    "korvath-dns keeps the DNS zones of an account at the Korvath DNS provider as
standard zone files: it exports a zone, or every zone of the account in one
run, as master files, and applies a master file to a zone in one atomic
update, with a dry run and a drift check for CI. It also lists zones and
records as a table or as JSON and replaces or deletes the records at one name
and type. It speaks the provider's XML gateway over HTTPS and completes its
commands and zone names in bash, zsh and fish. korvath-sandbox is a local
gateway of the same protocol for trying the tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds what the programs link; libcurl (at the first request) and libzscanner (at
# the first zone file) are loaded when needed, so they are named here. libcrypto, loaded for
# two-factor codes, comes with libssl3, which the sandbox links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libzscanner4")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The settings file that the help pages tell the user to copy; the manual page says where it is.
install(FILES ${PROJECT_SOURCE_DIR}/.env.example DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# What lintian reports and this package does on purpose, with the reasons.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME korvath-dns)
include(CPack)
