# The files that come with the two programs: the shell completions, written by the built tool,
# and the manual pages, written by korvath-manpages from the same command tree and flag table
# as the help pages. Both are written after the link of the program they come from (POST_BUILD),
# so they exist after any build that has the programs and change whenever the code does.

set(KORVATH_COMPLETIONS_DIR ${PROJECT_BINARY_DIR}/completions)
set(KORVATH_MAN_DIR ${PROJECT_BINARY_DIR}/man)
# The date on the pages; CMake takes it from SOURCE_DATE_EPOCH when that is set, for builds
# that must come out the same every time.
string(TIMESTAMP KORVATH_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KORVATH_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
find_program(KORVATH_GZIP gzip REQUIRED)
set(KORVATH_PACKAGE_MAINTAINER "korvath-dns developers <maintainers@korvath-dns.example>"
    CACHE STRING "the maintainer named in the Debian package")

set(completions ${KORVATH_COMPLETIONS_DIR}/korvath-dns ${KORVATH_COMPLETIONS_DIR}/_korvath-dns
                ${KORVATH_COMPLETIONS_DIR}/korvath-dns.fish)
add_custom_command(TARGET korvath-dns POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVATH_COMPLETIONS_DIR}
  COMMAND korvath-dns completion bash > ${KORVATH_COMPLETIONS_DIR}/korvath-dns
  COMMAND korvath-dns completion zsh > ${KORVATH_COMPLETIONS_DIR}/_korvath-dns
  COMMAND korvath-dns completion fish > ${KORVATH_COMPLETIONS_DIR}/korvath-dns.fish
  BYPRODUCTS ${completions}
  COMMENT "Writing the shell completions"
  VERBATIM)

# A build-time program; never installed.
add_executable(korvath-manpages src/manpages/main.cpp)
target_link_libraries(korvath-manpages PRIVATE korvath_cmd korvath_sandbox)
set(manpages ${KORVATH_MAN_DIR}/korvath-dns.1 ${KORVATH_MAN_DIR}/korvath-sandbox.1)
# Debian's own changelog of the package, which a .deb carries beside its copyright.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${KORVATH_MAN_DIR}/changelog @ONLY)
add_custom_command(TARGET korvath-manpages POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVATH_MAN_DIR}
  COMMAND korvath-manpages ${PROJECT_VERSION} ${KORVATH_MAN_DATE} ${KORVATH_MAN_DIR}
  # Installed compressed, without a time stamp inside.
  COMMAND ${KORVATH_GZIP} -9nkf ${manpages} ${KORVATH_MAN_DIR}/changelog
  BYPRODUCTS ${manpages} ${KORVATH_MAN_DIR}/korvath-dns.1.gz
             ${KORVATH_MAN_DIR}/korvath-sandbox.1.gz ${KORVATH_MAN_DIR}/changelog.gz
  COMMENT "Writing the manual pages"
  VERBATIM)
# Building either program writes the pages.
add_dependencies(korvath-dns korvath-manpages)
add_dependencies(korvath-sandbox korvath-manpages)

install(FILES ${KORVATH_COMPLETIONS_DIR}/korvath-dns
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${KORVATH_COMPLETIONS_DIR}/_korvath-dns
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${KORVATH_COMPLETIONS_DIR}/korvath-dns.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${KORVATH_MAN_DIR}/korvath-dns.1.gz ${KORVATH_MAN_DIR}/korvath-sandbox.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${KORVATH_MAN_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
