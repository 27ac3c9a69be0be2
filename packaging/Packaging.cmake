# Installation and the Debian package (cpack -G DEB, or `cmake --build build --target package`).
# Programs live in /usr/lib/quorvel with links in /usr/bin: the simulator finds its chamber model
# in lib/ beside its executable, so both keep that layout. The site is not part of the package:
# /var/lib/quorvel is made by the package's postinst and kept on purge.

set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(QUORVEL_PACKAGE_CONTACT "Quorvel console developers <console@quorvel.example.org>"
    CACHE STRING "Maintainer of the Debian package")

# The chamber model is the simulator's, not a vendor stand-in: packaged so that
# `quorvel-sim --board model` works on a chamber PC. The stand-in vendor libraries are not.
if(TARGET quorvel_chamber_model)
    install(TARGETS quorvel_chamber_model LIBRARY DESTINATION ${QUORVEL_PROGRAM_DIR}/lib)
endif()

foreach(_program quorvel quorvel-admin quorvel-sim quorvel-report quorvel-control quorvel-view)
    if(TARGET ${_program})
        install(CODE "
            set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
            file(MAKE_DIRECTORY \"\${_bin}\")
            file(CREATE_LINK ../${QUORVEL_PROGRAM_DIR}/${_program} \"\${_bin}/${_program}\"
                 SYMBOLIC)")
    endif()
endforeach()

install(FILES ${_pkg}/quorvel-console.service DESTINATION /lib/systemd/system)
# Shipped for the split of the station from the screens; not enabled while the console still
# runs its own station (both would hold the site).
install(FILES ${_pkg}/quorvel-control.service DESTINATION /lib/systemd/system)
# The browser view: disabled until the site enables it.
if(TARGET quorvel-view)
    install(FILES ${_pkg}/quorvel-view.service DESTINATION /lib/systemd/system)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${_pkg}/debian/copyright
        DESTINATION share/doc/quorvel)

# Debian keeps a compressed changelog beside the copyright file.
set(QUORVEL_DEB_VERSION "${QUORVEL_VERSION}")
configure_file(${_pkg}/debian/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog >
            ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(quorvel_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/quorvel)

# A manual page for each packaged program, compressed as Debian keeps them.
set(_man_pages "")
foreach(_program quorvel quorvel-admin quorvel-sim quorvel-report quorvel-control quorvel-view)
    if(TARGET ${_program})
        set(_page ${CMAKE_BINARY_DIR}/packaging/man/${_program}.1.gz)
        add_custom_command(
            OUTPUT ${_page}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/man
            COMMAND gzip -9 -n -c ${_pkg}/man/${_program}.1 > ${_page}
            DEPENDS ${_pkg}/man/${_program}.1)
        list(APPEND _man_pages ${_page})
    endif()
endforeach()
add_custom_target(quorvel_man_pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${QUORVEL_DEB_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${QUORVEL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator console of a hyperbaric treatment chamber")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The Quorvel console drives the chamber's valves along a treatment profile,
watches its safety signals and records every treatment. The package boots a
chamber PC into the console full-screen (the quorvel-console service) and
brings quorvel-admin for sites and quorvel-sim, the simulator.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link come from dpkg-shlibdeps; what they load or run is named here: the
# kiosk compositor, Qt's Wayland platform, the user set-up of postinst, the fonts of the screens
# and printouts (the Noto CJK fonts carry the Japanese).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, cage, qt6-wayland, fonts-liberation, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, libpam-systemd")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${_pkg}/debian/postinst ${_pkg}/debian/prerm ${_pkg}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_INSTALLED_DIRECTORIES "")
include(CPack)
