# The Debian package (make deb): what cmake --install installs, under /usr, with the run-time
# dependencies that dpkg-shlibdeps finds in the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvadoru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "ruvadoru developers <maintainers@ruvadoru.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-era audiovisual intro on an emulated VGA PC")
# Debian wants the lines of the extended description within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "A 320x200 picture whose lamps flash with the drum hits of a resident music
player, under raster bars painted scan line by scan line, running on an
emulated PC of its own (VGA, keyboard, timer, BIOS, DOS) so that it looks,
sounds and behaves as on a real VGA machine. ruvadoru-picture turns a PNG or
JPEG picture into one the intro shows.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# strip keeps the compiler's .comment section, which Debian's packages leave out.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_strip.cmake)
set(CPACK_OBJCOPY ${CMAKE_OBJCOPY})
include(CPack)
