# Install rules and the Debian package (cpack -G DEB in the build folder gives
# zavo_<version>_amd64.deb). The program finds its files beside itself (the folder of
# /proc/self/exe), so everything it loads lives in one folder, /usr/lib/zavo, and /usr/bin/zavo is
# a link to it. The files a deployment provides (certificate, token key, settings) are links into
# /etc/zavo, where the administrator places them; the package creates none of them.
set(ZAVO_PACKAGE_LIBDIR lib/zavo)

install(TARGETS zavo RUNTIME DESTINATION ${ZAVO_PACKAGE_LIBDIR})
if(TARGET zavo_twain_dsm)
  install(TARGETS zavo_twain_dsm LIBRARY DESTINATION ${ZAVO_PACKAGE_LIBDIR})
endif()
if(TARGET zavo_sane_helper)
  install(TARGETS zavo_sane_helper RUNTIME DESTINATION ${ZAVO_PACKAGE_LIBDIR})
endif()
if(TARGET zavo-token)
  install(TARGETS zavo-token RUNTIME DESTINATION bin)
endif()
# zavo-cert reads the endpoint's host name from zavo.ini beside itself, as zavo does: it lives
# beside zavo and /usr/bin/zavo-cert is a link to it.
install(TARGETS zavo-cert RUNTIME DESTINATION ${ZAVO_PACKAGE_LIBDIR})

# Links made at configure time and installed as links.
set(_links ${CMAKE_BINARY_DIR}/packaging-links)
file(MAKE_DIRECTORY ${_links}/bin ${_links}/lib)
foreach(_p zavo zavo-cert)
  file(CREATE_LINK ../${ZAVO_PACKAGE_LIBDIR}/${_p} ${_links}/bin/${_p} SYMBOLIC)
  install(FILES ${_links}/bin/${_p} DESTINATION bin)
endforeach()
foreach(_f zavo.pem zavo_auth.pem zavo.ini zavo-twain.ini)
  file(CREATE_LINK /etc/zavo/${_f} ${_links}/lib/${_f} SYMBOLIC)
  install(FILES ${_links}/lib/${_f} DESTINATION ${ZAVO_PACKAGE_LIBDIR})
endforeach()
install(DIRECTORY DESTINATION /etc/zavo)

set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${_pkg}/zavo-autostart.desktop DESTINATION /etc/xdg/autostart RENAME zavo.desktop)
install(FILES ${_pkg}/zavo.desktop DESTINATION share/applications)
foreach(_size 16 32 48 128)
  install(FILES ${_pkg}/icons/zavo-${_size}.png DESTINATION share/icons/hicolor/${_size}x${_size}/apps
          RENAME zavo.png)
endforeach()
install(FILES ${_pkg}/README.Debian DESTINATION share/doc/zavo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ledgro")
set(CPACK_PACKAGE_CONTACT "Ledgro <support@ledgro.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ledgro Desktop Client: local HTTPS endpoint for the trusted Ledgro site")
set(CPACK_PACKAGE_DESCRIPTION "Zavo runs in the notification area of the desktop session and opens a local HTTPS endpoint on port 60342 through which pages of one trusted web site can ask for system information and scan a page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# certutil: zavo-cert trust adds the user's authority to the browsers' NSS databases with it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libnss3-tools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_pkg}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
