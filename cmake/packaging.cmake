# What `cmake --install` puts where, and the Debian package (`scripts/package`).
include(GNUInstallDirs)

set(TOVIK_PACKAGE_NAME tovik-capture)
set(TOVIK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TOVIK_PACKAGE_NAME})

# Installing builds nothing by itself: scripts/package builds the targets installed here,
# so that the package never waits for the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS tovik-audio-tap tovik-window-tap tovik-inspect tovik-record
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# KWin offers its window screen casts and window list only to a program that a desktop
# file names by its path and grants them. The path is the installed program's, known only
# at install time: the package installs under /usr while the build is configured for
# /usr/local.
install(CODE "
  set(bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(TOVIK_WINDOW_TAP_PATH \"\${bin}/tovik-window-tap\")
  set(applications \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/applications\")
  message(STATUS \"Installing: \${applications}/tovik-window-tap.desktop\")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/tovik-window-tap.desktop.in
                 \"\${applications}/tovik-window-tap.desktop\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${applications}/tovik-window-tap.desktop\")
")

# Hand-written manual pages, installed compressed as Debian wants them.
set(man_pages tovik-record.1 tovik-audio-tap.1 tovik-window-tap.1 tovik-inspect.1)
set(packaged_docs)
foreach(page IN LISTS man_pages)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/man/${page} > ${compressed}
                     DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
                     COMMENT "Compressing the manual page ${page}" VERBATIM)
  list(APPEND packaged_docs ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The README's sections on the programs and their streams, the copyright and a changelog.
set(protocol ${CMAKE_BINARY_DIR}/doc/protocol.md)
add_custom_command(OUTPUT ${protocol}
                   COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md -DOUT=${protocol}
                           -P ${CMAKE_SOURCE_DIR}/cmake/extract_sections.cmake
                   DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/extract_sections.cmake
                   COMMENT "Taking the protocol sections out of the README" VERBATIM)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/doc/changelog > ${changelog}
                   DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog VERBATIM)
list(APPEND packaged_docs ${protocol} ${changelog})
add_custom_target(tovik_docs ALL DEPENDS ${packaged_docs})
install(FILES ${protocol} ${changelog} ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${TOVIK_DOC_DIR})

# The Debian package: build/tovik-capture_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TOVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tovik maintainers <maintainers@tovik.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "record meetings on the Linux desktop: window, system sound and speakers")
# Lines of at most 79 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "tovik-record records the frontmost window, what the computer plays and who
speaks in a Google Meet or Microsoft Teams call into one MP4 file, with a
WebVTT file of who spoke when beside it. It drives two capture helpers the
way a meeting-recording application does: tovik-audio-tap (the default output
device through PulseAudio or PipeWire, and the speakers of the call over the
accessibility bus) and tovik-window-tap (the frontmost window as H.264, on X11,
GNOME or KDE Plasma).
tovik-inspect checks and decodes the helpers' output streams.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The helpers need a sound server and, for the speakers, the accessibility bus; either
# sound server will do.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, at-spi2-core")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
