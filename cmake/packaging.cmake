# Debian packages of the suite, made by CPack from the two install
# components (cpack -G DEB in a build folder; the cross build makes armhf
# packages):
#   libcortex-a72-counting-dev  the libraries, their headers, the CMake
#                               package and the pkg-config files
#   cortex-a72-counting         the programs, the tools and the stand-in
# The libraries are static only, so there is no runtime library package:
# a shared pe_assist would resolve peStopCounting through the dynamic
# linker on its first call, inside the user's first counting window.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cortex-a72-counting)
set(CPACK_PACKAGE_VENDOR "Cortex-A72 counting suite")
# The Maintainer field, a name and an address as Debian requires; a user
# who builds packages of their own gives theirs. A build folder configured
# when the default had no address keeps that in its cache: it takes the
# new default.
set(suite_maintainer "Cortex-A72 counting suite maintainers <maintainers@cortex-a72-counting.invalid>")
set(suite_maintainer_help "The Maintainer field of the Debian packages: NAME <ADDRESS>")
set(CPACK_PACKAGE_CONTACT "${suite_maintainer}" CACHE STRING "${suite_maintainer_help}")
if(CPACK_PACKAGE_CONTACT STREQUAL "Cortex-A72 counting suite maintainers")
  set(CPACK_PACKAGE_CONTACT "${suite_maintainer}" CACHE STRING "${suite_maintainer_help}" FORCE)
endif()
if(NOT CPACK_PACKAGE_CONTACT MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(WARNING "CPACK_PACKAGE_CONTACT is \"${CPACK_PACKAGE_CONTACT}\", not NAME <ADDRESS>: "
    "the packages' Maintainer field would be malformed")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The binaries are packaged stripped of their symbol tables, as Debian's
# are (cmake --install leaves them whole unless given --strip).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL development programs)
# Installed under /usr through DESTDIR, so that the install rules see the
# prefix the files will have on the machine: the pkg-config files name it.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcortex-a72-counting-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Static libraries: a program that links them links the C library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libc6-dev | libc-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "counting a Cortex-A72's hardware events: libraries and headers
The counter library pe_assist opens one perf_event group of six counters,
starts, stops and reads it, derives ratios and times runs in processor
seconds; pe_cortex_a72 opens groups of the Cortex-A72's own PMU events.
Both are static, with headers of C linkage, and come with the CMake
package CortexA72Counting and the pkg-config files pe_assist and
pe_cortex_a72.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME cortex-a72-counting)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION devel)
# The runner draws its sweep plots with gnuplot; it runs without.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "counting a Cortex-A72's hardware events: programs and tools
Seven programs that measure characteristic workloads (matrix products,
a random-branch scan, a pointer chase, a strided walk, a spin loop) with
groups of hardware counters through Linux perf_event; the pre-flight
check counter_check; the runner suite_runner, which keeps every run as
a results folder with CSV and JSON; and the stand-in for the kernel's
counters, for machines that have none.")

if(NOT CMAKE_CROSSCOMPILING)
  # The build machine's architecture, and dpkg-shlibdeps finds what the
  # programs' binaries need.
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  # dpkg-shlibdeps finds the libraries a binary needs through the packages
  # that hold them. Here the armhf ones are the cross toolchain's copies
  # (libc6-armhf-cross and its kin, under /usr/arm-linux-gnueabihf), whose
  # records name libc6:armhf and libgcc-s1-armhf-cross, packages a board
  # does not have; the board's own libc6:armhf is not installed here. So
  # the armhf dependencies are stated: the libraries the binaries need
  # (libc.so.6, libm.so.6, libgcc_s.so.1, libstdc++.so.6) at the versions
  # of their newest symbols (GLIBC_2.34, GCC_3.5, GLIBCXX_3.4.29 of GCC 11).
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.5), libstdc++6 (>= 11)")
else()
  message(WARNING "No Debian architecture or dependencies known for ${CMAKE_LIBRARY_ARCHITECTURE}: "
    "its packages would be wrong")
endif()

# Each package's /usr/share/doc/PACKAGE: the copyright file in Debian's
# machine-readable format, with the holder and the terms of LICENSE, and
# the Debian changelog, whose latest entry must be the packages' version.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission is hereby granted" terms_start)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)" OR terms_start EQUAL -1)
  message(FATAL_ERROR "LICENSE holds no MIT licence's copyright line and terms")
endif()
set(copyright_holder "${CMAKE_MATCH_1}")
# The terms as a continued field: every line indented, an empty one as " .".
string(SUBSTRING "${license}" ${terms_start} -1 license_terms)
string(STRIP "${license_terms}" license_terms)
string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REPLACE "\n" "\n " license_terms " ${license_terms}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)

set(package_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in latest_entry LIMIT_COUNT 1)
string(FIND "${latest_entry}" "cortex-a72-counting (${package_version}) " entry_start)
if(NOT entry_start EQUAL 0)
  message(FATAL_ERROR "cmake/debian/changelog.in: its latest entry (${latest_entry}) is not for the "
    "packages' version ${package_version}: add an entry for it")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
suite_gzip(${CMAKE_BINARY_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)

foreach(component DEVELOPMENT PROGRAMS)
  string(TOLOWER ${component} component_name)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${component}_PACKAGE_NAME} COMPONENT ${component_name})
endforeach()
# The example's sources and its CMake project, which builds against the
# installed package from wherever the folder is copied to. Plain files
# (0644), left uncompressed as Debian leaves examples.
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/array_sum.c
  ${PROJECT_SOURCE_DIR}/examples/array_sum.cpp ${PROJECT_SOURCE_DIR}/examples/own_group.c
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}/examples COMPONENT development)

include(CPack)
