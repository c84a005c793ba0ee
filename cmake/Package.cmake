# What the Debian package installs and how `cpack -G DEB` builds it from the
# normal build. The layout: programs in /usr/bin, the data that the
# application finds through installDataDir() in /usr/share/zettik (Config/,
# Front/, tessdata/, pictures/), and the desktop's files where the
# freedesktop specifications want them. The build tree's development TLS key
# is never installed: a key everyone can download protects nothing.
if(NOT ZETTIK_GUI)
    return()
endif()
include(GNUInstallDirs)
set(data_dir ${CMAKE_INSTALL_DATADIR}/zettik)
set(desktop ${CMAKE_SOURCE_DIR}/data/desktop)

install(TARGETS zettik zettik-scan zettik-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The page window is started by the application only (FrontProcess looks for it there).
install(TARGETS zettik-front RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zettik)
# The PDF reader module, found from the programs' folder as ../ZETTIK_MODULE_DIR:
# a private folder in the multiarch library folder, which the library cache
# does not read (a module there needs no ldconfig in the maintainer scripts).
install(TARGETS zettik_pdfpages LIBRARY DESTINATION ${ZETTIK_MODULE_DIR})
# The pages' web channel, a module from the same folder.
install(TARGETS zettik_pagechannel LIBRARY DESTINATION ${ZETTIK_MODULE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/ZkPenConfig.cci DESTINATION ${data_dir}/Config)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/Front/ DESTINATION ${data_dir}/Front)
install(FILES ${CMAKE_BINARY_DIR}/bin/Front/qwebchannel.js DESTINATION ${data_dir}/Front)
install(FILES ${CMAKE_SOURCE_DIR}/tools/train-codeline/codeline.traineddata DESTINATION ${data_dir}/tessdata)
# Sample slips to try the application without a scanner (zettik PICTURE).
install(FILES ${CMAKE_SOURCE_DIR}/tests/data/codeline.png ${CMAKE_SOURCE_DIR}/tests/data/qr-bill.png
    ${CMAKE_SOURCE_DIR}/tests/data/iban-label.png DESTINATION ${data_dir}/pictures)

# The general OCR data and the page fonts belong to Debian's packages (the
# package depends on them): links, not copies, relative as Debian wants them
# within /usr/share.
set(links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${links}/tessdata ${links}/fonts)
file(RELATIVE_PATH eng_link /usr/share/zettik/tessdata ${ZETTIK_ENG_TRAINEDDATA})
file(CREATE_LINK ${eng_link} ${links}/tessdata/eng.traineddata SYMBOLIC)
foreach(font OpenSans-Regular.ttf OpenSans-Semibold.ttf)
    file(CREATE_LINK ../../../fonts/truetype/open-sans/${font} ${links}/fonts/${font} SYMBOLIC)
endforeach()
install(DIRECTORY ${links}/tessdata/ DESTINATION ${data_dir}/tessdata)
install(DIRECTORY ${links}/fonts/ DESTINATION ${data_dir}/Front/fonts)

install(FILES ${desktop}/zettik.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop}/ch.morvane.zettik.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${desktop}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${desktop}/zettik.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Debian wants the manual pages and the changelog compressed, reproducibly;
# a package without a Debian revision is native, so its changelog is
# changelog.gz.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zettik)
set(compressed ${CMAKE_BINARY_DIR}/package-gz)
file(MAKE_DIRECTORY ${compressed})
set(gz_files)
foreach(page zettik zettik-scan zettik-sim)
    add_custom_command(OUTPUT ${compressed}/${page}.1.gz
        COMMAND gzip -9nc ${desktop}/man/${page}.1 > ${compressed}/${page}.1.gz
        DEPENDS ${desktop}/man/${page}.1)
    list(APPEND gz_files ${compressed}/${page}.1.gz)
    install(FILES ${compressed}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(ZETTIK_DEB_VERSION "${PROJECT_VERSION}~b")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${compressed}/changelog
    "zettik (${ZETTIK_DEB_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${ZETTIK_VERSION}.\n\n"
    " -- Morvane <support@morvane.ch>  Tue, 15 Dec 2026 12:00:00 +0000\n")
add_custom_command(OUTPUT ${compressed}/changelog.gz
    COMMAND gzip -9nc ${compressed}/changelog > ${compressed}/changelog.gz
    DEPENDS ${compressed}/changelog)
add_custom_target(zettik_package_docs ALL DEPENDS ${gz_files} ${compressed}/changelog.gz)
install(FILES ${compressed}/changelog.gz ${desktop}/copyright DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zettik)
set(CPACK_PACKAGE_VERSION ${ZETTIK_DEB_VERSION})
set(CPACK_PACKAGE_VENDOR Morvane)
set(CPACK_PACKAGE_CONTACT "Morvane <support@morvane.ch>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion of the Zettik payment-slip scanner")
set(CPACK_PACKAGE_DESCRIPTION "Zettik Desktop receives the scans of the Zettik handheld scanner over USB,
Bluetooth or WiFi, reads the payment slip's code line, QR bill or IBAN and
types the result into the accounting program that has the keyboard focus.

The package also holds zettik-scan, which reads recorded scans and
pictures on the command line, and the scanner simulator zettik-sim.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.morvane.ch/zettik)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries that dpkg-shlibdeps finds: the general OCR data and
# the fonts that the links above point at.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-eng, fonts-open-sans")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
