# The Debian package (scripts/package): the client, the simulator, their manual pages, the
# desktop entry and icon (app/CMakeLists.txt), the documentation and the station service.
include(GNUInstallDirs)

set(TORVEX_DEB_RELEASE 1)
set(TORVEX_DEB_MAINTAINER "TORVEX maintainers <maintainers@users.noreply.c-seed-3b957bc7.example>")
set(package_dir ${PROJECT_BINARY_DIR}/package)

if(TARGET torvex-camsim)
  install(TARGETS torvex-camsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages from each program's --help.
foreach(entry "torvex-client|operator's client for a TORVEX displacement camera"
              "torvex-camsim|simulator of a TORVEX displacement camera")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 summary)
  if(NOT TARGET ${program})
    continue()
  endif()
  add_custom_command(OUTPUT ${package_dir}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${package_dir}/${program}.1.gz -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake VERBATIM)
  list(APPEND man_pages ${package_dir}/${program}.1.gz)
endforeach()
add_custom_target(torvex_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Documentation as Debian wants it: compressed, with the copyright and the package's changelog.
set(DEB_VERSION ${PROJECT_VERSION}-${TORVEX_DEB_RELEASE})
set(DEB_MAINTAINER ${TORVEX_DEB_MAINTAINER})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian ${package_dir}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${package_dir}/changelog.Debian.gz ${package_dir}/README.md.gz
  COMMAND gzip -9n -c ${package_dir}/changelog.Debian > ${package_dir}/changelog.Debian.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/README.md > ${package_dir}/README.md.gz
  DEPENDS ${package_dir}/changelog.Debian ${PROJECT_SOURCE_DIR}/README.md)
add_custom_target(torvex_package_docs ALL
  DEPENDS ${package_dir}/changelog.Debian.gz ${package_dir}/README.md.gz)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/torvex)
install(FILES ${package_dir}/README.md.gz ${package_dir}/changelog.Debian.gz
              ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/station.conf DESTINATION ${doc_dir}/examples)
# Debian 12 keeps packaged units under /lib.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/torvex-station@.service
        DESTINATION /lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TORVEX_DEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TORVEX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TORVEX_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# Qt's translations of its own buttons, for the Chinese interface.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator's client for TORVEX displacement cameras")
# CPack puts the summary first and indents these lines; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A TORVEX network camera watches optical targets fixed to a structure (a
bridge, a tunnel, a slope) and measures how far each target moves. The
client shows its live video with the targets and a displacement chart,
configures the camera, stores its measurement records and their images,
keeps a measurement history and raises alarms.

The package also holds the camera simulator and the torvex-station@
service, which runs an unattended station as the torvex user.")
include(CPack)
