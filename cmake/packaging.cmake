# The two Debian packages, made by `bash scripts/package.sh` (or `cpack` in
# a built build folder):
#
#   pendro         component programs: the programs, man pages, shell
#                  completions, systemd user units
#   libpendro-dev  component development: headers, static libraries, the
#                  CMake package and pkg-config file
#
# cpack builds only what the packages ship (the two programs and the
# library modules, see pendro_shipped), never the tests, fuzzers or
# benchmarks; `install` does not build everything first either.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(pendro_shipped)
add_dependencies(pendro_shipped pendro pendro-cli pendro_dist_files pendro_completions)
foreach(module ${PENDRO_LIBRARY_MODULES})
  add_dependencies(pendro_shipped pendro_${module})
endforeach()
set(CPACK_INSTALL_COMMANDS
    "${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target pendro_shipped")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pendro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pendro developers <pendro@example.org>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME pendro)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
# Text recognition needs the language and orientation data at run time, the
# drawing of e-invoices and contact sheets a font.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS
    "tesseract-ocr-deu, tesseract-ocr-eng, tesseract-ocr-osd, fonts-dejavu-core")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "read-only access to a library of scanned paperwork
pendro-cli gives shell users and AI programs (over the Model Context
Protocol) read-only access to a library of scanned German paperwork: a
folder of PDFs with one JSON record and one text file per document.
.
pendro serves that library over a Unix socket, switches AI access on and
off, shows the access log, and adds, analyses, renames and deletes
documents, scans and splits scanned paper stacks.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpendro-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "library store and document analysis of pendro (development files)
Static libraries, headers, a CMake package (find_package(Pendro)) and a
pkg-config file (pendro) for programs that read or change a pendro
library of scanned paperwork, analyse scans and e-invoices, or cut scanned
paper stacks into their documents.")
# The -dev packages that pendro.pc and the CMake package need, at least at
# the versions built against; asked of dpkg when cpack runs.
set(PENDRO_DEV_PACKAGES
    libicu-dev libssl-dev libpoppler-cpp-dev libtesseract-dev libleptonica-dev libqpdf-dev
    libcairo2-dev libpango1.0-dev libsane-dev libcurl4-openssl-dev libpugixml-dev
    libxxhash-dev)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/PendroPackageDepends.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/packaging_depends.cmake.in
               ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
include(CPack)
