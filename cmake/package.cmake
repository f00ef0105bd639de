# The Debian package, made by `cpack -G DEB` in the build folder (scripts/package.sh).
# It holds what `cmake --install` puts under /usr: the program, its menu entry, icons,
# AppStream description, manual pages, and the copyright and changelog every Debian package
# carries in /usr/share/doc/zembrit.
if(NOT WIN32)
  # Machine-readable (DEP-5): the licence of everything the package holds.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # A native package's changelog, in Debian's format and gzipped as Debian installs it.
  execute_process(COMMAND date -R -u -d "${ZEMBRIT_RELEASE_DATE} 12:00"
                  OUTPUT_VARIABLE ZEMBRIT_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
                 ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -f -k changelog
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debian
    VERBATIM)
  add_custom_target(zembrit_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME zembrit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zembrit 开发组")
set(CPACK_PACKAGE_CONTACT "Zembrit 开发组 <me@zembrit.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "replaces a text in many files at once, regardless of letter case")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Zembrit replaces one piece of text by another, without regard to letter
case, in many text files of one directory in a single run, rewriting each
changed file atomically and optionally backing it up first. It has a window
and a command line; its interface is in Simplified Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zembrit_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zembrit.test/")
# The libraries the program links, with their versions, are worked out by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it needs at run time that no link shows: Qt's Chinese translation (the 确定 and 取消 of
# standard buttons) and a font with the Chinese characters of every caption. (Qt's X11 platform
# plugin comes with libqt6gui6.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-wqy-microhei")

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
